/*
 * Checks the byte-string helpers from archive/stringsTools.h with table-driven gtest cases. They
 * cover field extraction by delimiter byte, splitting records and lines into string_views,
 * trimming, 1-based substring copies, file and path name splitting, name acceptance, CRC
 * complement, size formatting, left shortening, ASCII case folding and whole-field integer
 * parsing. Most tests loop over a table of input and expected output, and stream the input into
 * the failure message so a failing row can be told apart. Only FormatSizeInEnglish touches shared
 * state, the default QLocale, and it sets the saved locale back before it returns.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <unordered_set>

#include "archive/stringsTools.h"

using namespace qm;

namespace {

// The single byte 0xA4 used as a separator in the field tables, kept as a std::string so it can be
// joined to literals with "+".
const std::string A4 = "\xA4";

// One row for GetDelimitedField: the text, the start and end bytes, the field number n and the
// field that must come back.
struct TFieldCase {
    std::string text;
    char start, end;
    int n;
    std::string expected;
};

// In "[vol][123]path", field 2 is the text after the second '[' up to the next ']', which is
// "123". Field 3 has no third '[' and gives "". A field number of zero or below gives the text
// before the first end byte, so "ab]c" gives "ab" for both 0 and -3.
TEST(StringsTools, DelimitedFieldTable) {
    const TFieldCase cases[] = {
        TFieldCase{"[vol][123]path", '[', ']', 2, "123"}, TFieldCase{"[vol][123]path", '[', ']', 3, ""},
                      TFieldCase{"[vol][123]path", '[', ']', 1, "vol"}, TFieldCase{"", '[', ']', 1, ""},
                      TFieldCase{"a[", '[', ']', 1, ""},                 // the n-th start is the last character
                      TFieldCase{"a[bc", '[', ']', 1, "bc"},             // no end: to the end of the text
                      TFieldCase{"ab]c", '[', ']', 0, "ab"},             // n <= 0: before the first end
                      TFieldCase{"ab]c", '[', ']', -3, "ab"},
                      TFieldCase{"F" + A4 + "x" + A4 + "y", '\xA4', '\xA4', 1, "x"},
                      TFieldCase{"F" + A4 + "x" + A4 + "y", '\xA4', '\xA4', 2, "y"},
                      TFieldCase{"F" + A4 + "x" + A4 + "y", '\xA4', '\xA4', 0, "F"},
                      TFieldCase{"F" + A4 + "x" + A4 + "y", '\xA4', '\xA4', 3, ""},
                      TFieldCase{A4 + A4 + "z", '\xA4', '\xA4', 1, ""},  // empty field between two separators
                      TFieldCase{A4 + A4 + "z", '\xA4', '\xA4', 2, "z"},
                      TFieldCase{"a,,b,", ',', ',', 3, ""}, TFieldCase{"a,,b,", ',', ',', 2, "b"}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetDelimitedField(c.text, c.start, c.end, c.n), c.expected) << c.text << " n=" << c.n;
        // SplitFields gives the same fields when both characters are the separator.
        if (c.start == c.end) {
            auto fields = SplitFields(c.text, c.start);
            // When both bytes are the same separator, GetDelimitedField's field n is element n of
            // the split, counted from 0. For example, "F"+A4+"x"+A4+"y" splits into F, x, y, so
            // n=1 gives "x". Negative n is clamped to 0 to match. For n=3 on that text, FieldAt
            // must give "" past the last field.
            EXPECT_EQ(FieldAt(fields, static_cast<size_t>(std::max(c.n, 0))), c.expected) << c.text << " n=" << c.n;
        }
    }
}

TEST(StringsTools, SubFieldAndUtf8Separators) {
    // GetSubField picks field n between 0xA4 bytes, matching the delimited rows that use 0xA4 for
    // both start and end.
    EXPECT_EQ(GetSubField("F" + A4 + "x" + A4 + "y", 1), "x");
    EXPECT_EQ(GetSubField("F" + A4 + "x" + A4 + "y", 2), "y");
    // "ä" is C3 A4 in UTF-8: the raw byte split cuts it, which is why records are split
    // as bytes and only the fields are decoded.
    const std::string line = "\xC3\xA4" + A4 + "b";
    // The bytes C3 A4 A4 'b' split on 0xA4 into "\xC3", "" and "b", because the 0xA4 inside the
    // two-byte sequence also counts as a separator.
    auto fields = SplitFields(line, '\xA4');
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "\xC3");
    EXPECT_EQ(fields[2], "b");
    // An empty text still gives one empty field: the field count is the number of separators plus
    // one.
    EXPECT_EQ(SplitFields("", ',').size(), 1u);
}

TEST(StringsTools, SplitFieldsReusesTheVector) {
    // The vector starts with two stale entries. The output overload must clear it before filling,
    // or the size would be 3 instead of 1.
    std::vector<std::string_view> fields{"stale", "stale"};
    SplitFields("one", ',', fields);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], "one");
}

TEST(StringsTools, SplitLinesOnEveryLineEnd) {
    struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR are two line ends
        {"\r\n\r\n", {"", ""}},
        {"a\r", {"a"}},
        {"a\n\n", {"a", ""}},
        {"x\xAC\r\ny", {"x\xAC", "y"}},
    };
    // One vector is reused across all cases, so each SplitLines call must replace what the
    // previous call left in it.
    std::vector<std::string_view> lines;
    for (const auto& c : cases) {
        // CR LF, LF alone and CR alone each end a line, and LF followed by CR counts as two line
        // ends. A final line end adds no empty last line, which is why "a\r\n" gives one line but
        // "a\n\n" gives two.
        SplitLines(c.text, lines);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << c.text;
    }
    // Lines ended by a lone CR, many of them, in a file with one LF at the end.
    std::string many;
    // 20000 lone-CR lines plus "last\n" make 20001 lines. Index 19999 is the last "line" and index
    // 20000 is the text before the final LF.
    for (int i = 0; i < 20000; ++i) many += "line\r";
    many += "last\n";
    SplitLines(many, lines);
    ASSERT_EQ(lines.size(), 20001u);
    EXPECT_EQ(lines[19999], "line");
    EXPECT_EQ(lines[20000], "last");
}

TEST(StringsTools, LastTokenAndCollapse) {
    // GetLastToken trims the text, collapses runs of spaces, then returns what follows the last
    // separator. With no separator it returns the whole collapsed text, and with a trailing
    // separator it returns "".
    EXPECT_EQ(GetLastToken("  dir/sub/file.zip ", '/'), "file.zip");
    EXPECT_EQ(GetLastToken("abc", '/'), "abc");
    EXPECT_EQ(GetLastToken("abc/", '/'), "");
    EXPECT_EQ(GetLastToken("a  b", '/'), "a b");
    EXPECT_EQ(GetLastToken("[v][1]pa  th", ']'), "pa th");
    EXPECT_EQ(TrimAndCollapseSpaces(""), "");
    // Trim removes bytes at or below 32 from both ends, which includes tab, CR and LF. Collapsing
    // then merges runs of spaces only, so the inner "\t\t" stays.
    EXPECT_EQ(TrimAndCollapseSpaces("\t a   b\t\tc \r\n"), "a b\t\tc");
    EXPECT_EQ(TrimAndCollapseSpaces("a \t b"), "a \t b");  // only runs of blanks collapse
    // Control bytes 0x01 and 0x1f are trimmed like blanks, while 0xA0 is above 32 and is kept.
    EXPECT_EQ(Trim("\x01 x \x1f"), "x");
    EXPECT_EQ(Trim("\xA0x"), "\xA0x");  // bytes above 32 are data
}

TEST(StringsTools, CopyRangeFollowsOneBasedRules) {
    // The start and end are 1-based and inclusive, so (2,4) gives "bcd". A start below 1 is moved
    // to 1 but keeps the count end-start+1: (0,2) and (-2,0) both give 3 bytes, "abc". An end past
    // the text is clamped, and a count of zero or less, as in (4,3) or (4,1), gives "".
    EXPECT_EQ(StrCopyRange("abcdef", 2, 4), "bcd");
    EXPECT_EQ(StrCopyRange("abcdef", 0, 2), "abc");  // start counts as 1, count of 3 stays
    EXPECT_EQ(StrCopyRange("abcdef", -2, 0), "abc");
    EXPECT_EQ(StrCopyRange("abcdef", 5, 99), "ef");
    EXPECT_EQ(StrCopyRange("abcdef", 7, 9), "");
    EXPECT_EQ(StrCopyRange("abcdef", 4, 3), "");
    EXPECT_EQ(StrCopyRange("abcdef", 4, 1), "");
    // StrLastChars gives the last n bytes, the whole text when n is larger than its length, and ""
    // when n is 0.
    EXPECT_EQ(StrLastChars("abcdef", 2), "ef");
    EXPECT_EQ(StrLastChars("abcdef", 10), "abcdef");
    EXPECT_EQ(StrLastChars("abcdef", 0), "");
    EXPECT_EQ(StrLastChars("", 3), "");
}

TEST(StringsTools, FileNames) {
    struct {
        std::string in, name, noExt;
    } cases[] = {
        {"ab", "ab", "ab"},
        {"readme", "readme", "readme"},
        {"x.7z", "x.7z", "x"},
        {"game.zip", "game.zip", "game"},
        {"a.zip.zip", "a.zip.zip", "a.zip"},
        {"a.jpeg", "a.jpeg", "a.jpeg"},
        {".ab", ".ab", ".ab"},
        {"dir\\sub/file.bin", "file.bin", "dir\\sub/file"},
        {"dir/sub\\file.bin", "file.bin", "dir/sub\\file"},
        {"/opt/a.b/x", "x", "/opt/a.b/x"},  // the dot belongs to a folder
        {"c:\\a.b\\x", "x", "c:\\a.b\\x"},
        {"/opt/ab/", "", "/opt/ab/"},
        {"a.", "a.", "a."},
        {"abc.", "abc.", "abc"},
    };
    // These rows fix which dots count as an extension. "a.jpeg", ".ab" and "a." keep theirs, while
    // "x.7z", "a.zip.zip" and "abc." lose the last one. Both '/' and '\\' separate folders here,
    // and a dot in a folder part is never taken as an extension.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileNameAnySep(c.in), c.name) << c.in;
        EXPECT_EQ(RemoveFileExt(c.in), c.noExt) << c.in;
    }
    EXPECT_EQ(MakeValidFileName("a/b\\c:d*e?f\"g<h>i|j k.z"), "a_b_c_d_e_f_g_h_i_j k.z");
    EXPECT_EQ(MakeValidFileName("\xC3\xA4"), "\xC3\xA4");
    EXPECT_EQ(AddHttpPrefix("www.x.org/a"), "http://www.x.org/a");
    EXPECT_EQ(AddHttpPrefix("ftp://x"), "ftp://x");
    EXPECT_EQ(AddHttpPrefix(""), "http://");
}

TEST(StringsTools, PathSplittersTakeOnlySlash) {
    struct {
        std::string in, folder, name, system;
    } cases[] = {
        {"a/b/c", "a/b/", "c", "a/b"},  {"/c", "/", "c", "/"},     {"c", "", "c", "."},
        {"a/b/", "a/b/", "", "a/b"},    {"/", "/", "", "/"},       {"", "", "", "."},
        {"d\\x", "", "d\\x", "."},
    };
    // FolderOf keeps the trailing '/' and NameOf is what follows it. SystemFolderOf drops the
    // trailing '/' except for the root "/" and gives "." when there is no folder. Backslash is not
    // a separator here, so "d\\x" is all name.
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.in), c.folder) << c.in;
        EXPECT_EQ(NameOf(c.in), c.name) << c.in;
        EXPECT_EQ(SystemFolderOf(c.in), c.system) << c.in;
    }
}

TEST(StringsTools, NamesThatBecomePaths) {
    using namespace std::string_literals;
    struct {
        std::string name;
        // The set form refuses any separator. The entry form accepts '/' and '\\', even the
        // trailing one of a folder entry. Both forms refuse an empty name, "." or ".." parts, a
        // leading separator, an empty part as in "a//b", and a NUL byte.
        bool asSet, asEntry;  // accepted as a set or file name, as an entry name
    } cases[] = {
        {"pacman", true, true},
        {"pac..man.zip", true, true},
        {"..a", true, true},
        {"dir/a.bin", false, true},
        {"dir\\a.bin", false, true},
        {"dir/", false, true},  // a folder entry
        {"", false, false},
        {"..", false, false},
        {".", false, false},
        {"../evil", false, false},
        {"a/../../x.bin", false, false},
        {"a\\..\\x", false, false},
        {"a/..", false, false},
        {"./a", false, false},
        {"/abs", false, false},
        {"\\abs", false, false},
        {"a//b", false, false},
        {"a\0b"s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeName(c.name, false), c.asSet) << c.name;
        EXPECT_EQ(IsSafeName(c.name, true), c.asEntry) << c.name;
        // UnsafeNameMessage is empty exactly when IsSafeName accepts the same name, so either one
        // can serve as the check.
        EXPECT_EQ(UnsafeNameMessage(c.name, true).empty(), c.asEntry) << c.name;
    }
    EXPECT_EQ(UnsafeNameMessage("../evil", false), "The name \"../evil\" is refused: it holds a \"..\" part.");
    EXPECT_EQ(UnsafeNameMessage("a/b", false), "The name \"a/b\" is refused: it holds a separator.");
    // The NUL byte is printed as '?' in the quoted name, so the message itself carries no NUL.
    EXPECT_EQ(UnsafeNameMessage("a\0b"s, false), "The name \"a?b\" is refused: it holds a NUL byte.");
}

TEST(StringsTools, ComplementCrc) {
    struct {
        std::string in, out;
    } cases[] = {
        {"00000000", "ffffffff"}, {"ffffffff", "00000000"}, {"1234ABCD", "edcb5432"}, {"1", "fffffffe"},
        {"n/a", ""},              {"N/A", ""},              {"", ""},                 {"        ", ""},
        {"xyz", "xyz"},           {"123456789", "123456789"}, {"-1", "-1"},         {"0x12", "0x12"},
        {" 1234", " 1234"},
    };
    // Only hex text of up to 8 digits is complemented as a 32-bit value, with lowercase output:
    // "1234ABCD" becomes "edcb5432", and "1" becomes "fffffffe". "n/a", "N/A", empty and all-blank
    // text become "". A ninth digit, a sign, a "0x" prefix or a leading space leaves the text as
    // given.
    for (const auto& c : cases) EXPECT_EQ(ComplementCrc(c.in), c.out) << c.in;
}

TEST(StringsTools, FormatSizeInEnglish) {
    // FormatSize follows the default QLocale, so the locale is saved here, set per block, and
    // restored at the end.
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct {
        int64_t in;
        std::string out;
    } cases[] = {
        {-1, "N/A"},
        {-5, "-5 bytes"},
        {0, "0 bytes"},
        {500, "500 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1,024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {int64_t(5) << 30, "5.0 GB"},
        {int64_t(1234) << 30, "1,234.0 GB"},
    };
    // -1 means unknown and prints "N/A", while other negatives print as bytes. Sizes below 1024
    // print in bytes, and each step of 1024 moves up one unit with one decimal: 1536/1024 gives
    // "1.5 KB". 1048575 is one byte short of 1 MB, so it stays "1,024.0 KB" with a group
    // separator.
    for (const auto& c : cases) EXPECT_EQ(FormatSize(c.in), c.out) << c.in;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The German locale uses a decimal comma, so 1536 prints as "1,5 KB".
    EXPECT_EQ(FormatSize(1536), "1,5 KB");
    QLocale::setDefault(saved);
}

TEST(StringsTools, ShortenLeftIsExactlyMaxLong) {
    // The result is never longer than max. For max of 3 or more, "..." is followed by the last
    // max-3 characters: 8 gives "..." + "fghij". Below 3 only max dots remain, and zero or a
    // negative max gives "".
    EXPECT_EQ(ShortenLeft("abcdefghij", 8), "...fghij");
    EXPECT_EQ(ShortenLeft("abcdefghij", 10), "abcdefghij");
    EXPECT_EQ(ShortenLeft("abcdefghij", 3), "...");
    EXPECT_EQ(ShortenLeft("abcdefghij", 2), "..");
    EXPECT_EQ(ShortenLeft("abcdefghij", 0), "");
    EXPECT_EQ(ShortenLeft("abcdefghij", -4), "");
    EXPECT_EQ(ShortenLeft("", 0), "");
    // Valid UTF-8 is cut between characters: 5 characters, 10 bytes.
    EXPECT_EQ(ShortenLeft("\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC" "b", 4), "...b");
    // Ten bytes form five characters, so max 5 keeps the text whole. Max 4 leaves room for one
    // character after "...", which is "b".
    EXPECT_EQ(ShortenLeft("\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC" "b", 5), "\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC" "b");
    // This text is six characters, so max 5 keeps the last two: the three-byte character and "b".
    EXPECT_EQ(ShortenLeft("xx\xC3\xA4\xC3\xB6\xE2\x82\xAC" "b", 5), "...\xE2\x82\xAC" "b");
    // Latin-1 bytes are counted as they are.
    EXPECT_EQ(ShortenLeft("abc\xE4\xF6\xFC", 5), "...\xF6\xFC");
}

TEST(StringsTools, AsciiCaseFold) {
    EXPECT_TRUE(SameText("GAME.Zip", "game.zip"));
    EXPECT_FALSE(SameText("game.zip", "game.zi"));
    EXPECT_FALSE(SameText("\xC3\x84", "\xC3\xA4"));  // non-ASCII bytes compare exactly
    // '@' and '`', like '[' and '{', differ only in bit 0x20, as letter cases do. They must stay
    // unequal, so folding applies to A-Z and a-z only.
    EXPECT_FALSE(SameText("@", "`"));                // neighbours of the letter ranges stay apart
    EXPECT_FALSE(SameText("[", "{"));
    EXPECT_EQ(LowerCase("AbC\xC4_Z"), "abc\xC4_z");
    EXPECT_EQ(UpperCase("aBc\xE4_z"), "ABC\xE4_Z");
    EXPECT_EQ(CompareText("abc", "ABD"), -1);
    EXPECT_EQ(CompareText("ABC", "abc"), 0);
    EXPECT_EQ(CompareText("ab", "a"), 1);
    // CompareText upper-cases both texts and returns -1, 0 or 1. '_' (0x5F) sorts after 'B'
    // (0x42), and 0xE4 sorts after 'z', so bytes compare as unsigned.
    EXPECT_GT(CompareText("a_", "ab"), 0);  // "_" sorts after the letters once they are upper-cased
    EXPECT_GT(CompareText("\xE4", "z"), 0);
    // StartsText and EndsText take the part to look for first. A part longer than the text is
    // never found.
    EXPECT_TRUE(StartsText("ROM", "romset"));
    EXPECT_FALSE(StartsText("romset!", "romset"));
    EXPECT_TRUE(EndsText(".ZIP", "a.zip"));
    EXPECT_FALSE(EndsText(".zip", "zip"));
    // With these hash and equality types the set finds keys regardless of ASCII case. For that,
    // the hash must be equal for keys that differ only in case.
    std::unordered_set<std::string, TSameTextHash, TSameTextEqual> names{"Pacman.zip"};
    EXPECT_EQ(names.count("PACMAN.ZIP"), 1u);
    EXPECT_EQ(names.count("pacman.zi"), 0u);
}

TEST(StringsTools, WholeFieldIntegers) {
    struct {
        std::string in;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0},          {"12", true, 12},      {"-7", true, -7},          {"12abc", false, 99},
        {"", false, 99},         {" 12", false, 99},    {"12 ", false, 99},        {"+3", false, 99},
        {"4294967296", true, 4294967296LL}, {"99999999999999999999", false, 99}, {"0x10", false, 99},
    };
    for (const auto& c : cases) {
        int64_t v = 99;
        // Only the whole field counts: an optional '-' and decimal digits, with no blanks, '+' or
        // "0x". Values above 32 bits are accepted, while overflow of int64 fails. On failure v
        // keeps its 99.
        EXPECT_EQ(TryStrToInt64(c.in, v), c.ok) << c.in;
        EXPECT_EQ(v, c.value) << c.in;
    }
}

}  // namespace
