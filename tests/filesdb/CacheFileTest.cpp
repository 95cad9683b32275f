// The cache file of a rom path: the bytes it writes, reading them back, the volume
// check, and the choice among the cache files of one folder.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <ctime>
#include <random>

#include "archive/DiskInfo.h"
#include "archive/stringsTools.h"
#include "filesdb/CacheFileUnit.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace qm {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

const std::string S = "\xA4";  // the field separator

// A volume mounted at <tmp>/vol holding the rom folder <tmp>/vol/roms/, and a cache
// folder <tmp>/cache/ on it.
class CacheFileTest : public ::testing::Test {
protected:
    // Registers one removable volume whose serial is given in upper case, so the tests can see it
    // come back lower-cased. The two rom files give the header count of 2. The unrelated file in
    // the cache folder lets the lookup test check that names outside the numbered pattern are left
    // alone.
    void SetUp() override {
        TVolumeFacts volume;
        volume.root = tmp.Path() + "vol";
        volume.uuid = "1234-ABCD";
        volume.fsType = "vfat";
        volume.label = "ROMDISK";
        // The VolumeIdentity test expects this removable volume to report the dtFloppy drive type.
        volume.removable = true;
        volumes.volumes.push_back(volume);
        WriteFile(roms + "a.zip", "x");
        WriteFile(roms + "b.bin", "y");
        WriteFile(cacheFolder + "keep.txt", "");
    }

    // A cache file written by hand: the header lines given, CR LF ends.
    void WriteCache(const std::string& name, const std::string& version, const std::string& serial,
                    const std::string& time, const std::string& path = "/roms/",
                    const std::string& plugIn = "arcade.dll", const std::string& count = "2",
                    const std::string& records = "") {
        // The header order is fixed: version, label, serial, time, path, count, plug-in, then the
        // records. Count comes before plug-in, which is not the parameter order. The label is made
        // from the file name, so a test can tell which header was read.
        WriteFile(cacheFolder + name, version + "\r\nLABEL-" + name + "\r\n" + serial + "\r\n" + time + "\r\n" + path +
                                          "\r\n" + count + "\r\n" + plugIn + "\r\n" + records);
    }

    // CacheFolder and PlugInName must be set before Open, because Open picks its cache among the
    // files of CacheFolder whose header matches this plug-in. The serial defaults to the
    // lower-case form of the volume's serial.
    void OpenCache(TCacheFile& cache, const std::string& serial = "1234-abcd") {
        cache.CacheFolder = cacheFolder;
        cache.PlugInName = "arcade.dll";
        cache.Open(roms, serial, "ROMDISK");
    }

    // Members are initialised in declaration order, so tmp must come first: roms and cacheFolder
    // are built from its path.
    TTempDir tmp;
    std::string roms = tmp.Path() + "vol/roms/";
    std::string cacheFolder = tmp.Path() + "vol/cache/";
    TStaticVolumeProvider volumes;
    // The scope is declared last, so it is built after volumes and destroyed before it. The
    // provider is unregistered before the list it points at and the temporary directory go away.
    TScopedVolumeProvider scope{volumes};
};

TEST(CacheFileFormat, EscapesOnlyTheBytesThatWouldBreakALine) {
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"", ""},
        {"Street Fighter II (World 910522).zip", "Street Fighter II (World 910522).zip"},
        {"J\xC3\xA4ger.zip", "J\xC3%A4ger.zip"},  // UTF-8 "ä" holds the separator byte
        {"100%", "100%25"},
        {"%A4", "%25A4"},
        {"line1\r\nline2\n", "line1%0D%0Aline2%0A"},
        {"\xA4\xA4", "%A4%A4"},
        {"latin1 \xE9\xFF", "latin1 \xE9\xFF"},
    };
    // Each case must hold both ways. Escape turns only the separator byte, "%", CR and LF into
    // "%XX", so Unescape of the escaped text gives the original bytes back. For example "100%"
    // becomes "100%25", so that a literal "%A4" in a name cannot later decode into a separator.
    for (const auto& c : cases) {
        EXPECT_EQ(TCacheCodec::Escape(c.text), c.escaped) << c.text;
        EXPECT_EQ(TCacheCodec::Unescape(c.escaped), c.text) << c.escaped;
    }
    // Only the four codes are decoded, in either case; any other "%" stays.
    EXPECT_EQ(TCacheCodec::Unescape("%a4%0d%0a"), "\xA4\r\n");
    // "%41" is not one of the four codes and a lone trailing "%" has no code at all, so both stay
    // literal.
    EXPECT_EQ(TCacheCodec::Unescape("50%off %41 %"), "50%off %41 %");
    // A code cut short at the end of the text is kept as written.
    EXPECT_EQ(TCacheCodec::Unescape("%2"), "%2");
}

// A record line starts with the separator and a one-letter kind tag. The fields follow, each
// preceded by a separator, so an empty field shows as two separators in a row. A zip line has nine
// fields, a folder line eight and a plain-file line seven.
TEST(CacheFileFormat, RecordLinesOfEachKind) {
    TCacheRecord zip;
    zip.kind = kCacheKindZip;
    zip.fileName = "pacman.zip";
    // This value needs more than 32 bits and must be written in full.
    zip.fileSize = 12345678901;
    zip.fileDate = 1234567;
    zip.romName = "sub/pacman.6e";
    zip.romSize = 4096;
    // Given in upper case here; the expected line holds it in lower case.
    zip.crc = "C1E6AB10";
    zip.extension = ".rom";
    EXPECT_EQ(TCacheCodec::FormatRecord(zip),
              S + "A" + S + "pacman.zip" + S + "12345678901" + S + "1234567" + S + "sub/pacman.6e" + S + "4096" + S +
                  "c1e6ab10" + S + ".rom" + S + S);

    TCacheRecord folder;
    folder.kind = kCacheKindFolder;
    folder.fileName = "mspacman";
    folder.romName = "boot1";
    folder.romSize = 4096;
    folder.romDate = 0;  // a zero date is an empty field
    folder.crc = "d16b31b7";
    folder.errorText = "Read error";
    folder.comment = "c";
    // A folder line has no file size or date; its first numeric field is the rom size, and the
    // zero rom date is left empty.
    EXPECT_EQ(TCacheCodec::FormatRecord(folder),
              S + "D" + S + "mspacman" + S + "boot1" + S + "4096" + S + S + "d16b31b7" + S + S + "Read error" + S + "c");

    TCacheRecord plain;
    plain.kind = kCacheKindFile;
    plain.fileName = "game.bin";
    plain.fileSize = -1;
    plain.fileDate = -5;
    plain.crc = "n/a";
    // Negative size and date are written as signed decimals. A plain line has no rom name or rom
    // size, since the file is its own rom.
    EXPECT_EQ(TCacheCodec::FormatRecord(plain), S + "F" + S + "game.bin" + S + "-1" + S + "-5" + S + "n/a" + S + S + S);

    plain.kind = 3;
    // Kind 3 is not one of the three kinds, and FormatRecord gives an empty line for it.
    EXPECT_EQ(TCacheCodec::FormatRecord(plain), "");
}

TEST(CacheFileFormat, RecordsReadBackWithTheRulesOfTheirKind) {
    TCacheRecord r;
    std::string problem;

    ASSERT_TRUE(TCacheCodec::ParseRecord(S + "F" + S + "J\xC3%A4ger.bin" + S + "300" + S + "77" + S + "0badcafe" + S +
                                            ".bin" + S + S + "two%0Alines",
                                        r, problem));
    EXPECT_EQ(r.kind, kCacheKindFile);
    EXPECT_EQ(r.fileName, "J\xC3\xA4ger.bin");
    EXPECT_EQ(r.romName, r.fileName);  // a plain file is its own rom
    EXPECT_EQ(r.fileSize, 300);
    // The plain line's one size and one date fill both the file and the rom fields.
    EXPECT_EQ(r.romSize, 300);
    EXPECT_EQ(r.fileDate, 77);
    EXPECT_EQ(r.romDate, 77);
    EXPECT_EQ(r.crc, "0badcafe");
    // The escaped LF in the comment field is decoded back.
    EXPECT_EQ(r.comment, "two\nlines");

    // A plain file without a rom is not read back as a rom named after the file.
    ASSERT_TRUE(TCacheCodec::ParseRecord(S + "F" + S + "x.txt" + S + "3" + S + S + "n/a" + S + S + "Cannot read" + S, r,
                                        problem));
    EXPECT_EQ(r.romName, "");
    EXPECT_EQ(r.errorText, "Cannot read");
    // An empty date field reads as zero.
    EXPECT_EQ(r.fileDate, 0);

    ASSERT_TRUE(TCacheCodec::ParseRecord(S + "D" + S + "dir" + S + "m.rom" + S + "16" + S + S + "00000000" + S + S + S,
                                        r, problem));
    EXPECT_EQ(r.kind, kCacheKindFolder);
    // A folder line has no file size, so it reads back as -1; its empty rom date reads as zero.
    EXPECT_EQ(r.fileSize, -1);
    EXPECT_EQ(r.fileDate, 0);
    EXPECT_EQ(r.romDate, 0);
    EXPECT_EQ(r.romSize, 16);

    // An unknown tag is read as a zip record.
    ASSERT_TRUE(TCacheCodec::ParseRecord(
        S + "Z" + S + "z.zip" + S + "22" + S + "9" + S + "" + S + "-1" + S + "n/a" + S + S + S, r, problem));
    // With the zip layout, 22 and 9 are the file size and date. The empty rom name stays empty and
    // the zip layout holds no rom date.
    EXPECT_EQ(r.kind, kCacheKindZip);
    EXPECT_EQ(r.romName, "");
    EXPECT_EQ(r.romDate, 0);
    EXPECT_EQ(r.fileDate, 9);
}

// A plain file or zip carries its change time and inode after the old fields; a record
// written without them (an older cache) reads as before, with both unknown.
TEST(CacheFileFormat, ChangeTimeAndInodeFollowTheOldFields) {
    TCacheRecord zip;
    zip.kind = kCacheKindZip;
    zip.fileName = "pacman.zip";
    zip.fileSize = 22;
    zip.fileDate = 9;
    zip.romName = "r";
    zip.romSize = 5;
    zip.crc = "12345678";
    // Formatted with change time and inode left at their defaults, the line ends at the comment
    // field.
    const std::string old = TCacheCodec::FormatRecord(zip);
    zip.fileChangeTime = 1577880000123456789;
    // This inode is above the largest signed 64-bit value, so it checks that the field is written
    // and read as unsigned.
    zip.fileInode = 18446744073709551557ull;
    const std::string line = TCacheCodec::FormatRecord(zip);
    // Once set, the two values follow the comment as two more fields.
    EXPECT_EQ(line, old + S + "1577880000123456789" + S + "18446744073709551557");
    TCacheRecord r;
    std::string problem;
    ASSERT_TRUE(TCacheCodec::ParseRecord(line, r, problem)) << problem;
    EXPECT_EQ(r.fileChangeTime, 1577880000123456789);
    EXPECT_EQ(r.fileInode, 18446744073709551557ull);
    // The extra fields are not folded into the comment.
    EXPECT_EQ(r.comment, "");
    ASSERT_TRUE(TCacheCodec::ParseRecord(old, r, problem));
    // A line without the pair reads both as zero.
    EXPECT_EQ(r.fileChangeTime, 0);
    EXPECT_EQ(r.fileInode, 0u);

    TCacheRecord plain;
    plain.kind = kCacheKindFile;
    plain.fileName = "dd1.bin";
    plain.fileSize = 16;
    plain.crc = "0badcafe";
    plain.fileChangeTime = 7;
    plain.fileInode = 8;
    ASSERT_TRUE(TCacheCodec::ParseRecord(TCacheCodec::FormatRecord(plain), r, problem));
    // The round trip still derives the rom name from the file name.
    EXPECT_EQ(r.romName, "dd1.bin");
    EXPECT_EQ(r.fileInode, 8u);

    // A folder's members are judged by their own size and date: its records keep their shape.
    TCacheRecord folder;
    folder.kind = kCacheKindFolder;
    folder.fileName = "galaga";
    folder.romName = "gg1.bin";
    folder.crc = "12345678";
    folder.fileInode = 8;
    const std::string folderLine = TCacheCodec::FormatRecord(folder);
    // Nine separators: the tag plus eight fields. The folder's inode is not written.
    EXPECT_EQ(std::count(folderLine.begin(), folderLine.end(), S[0]), 9);
    // A folder line carrying the two extra fields is refused.
    EXPECT_FALSE(TCacheCodec::ParseRecord(folderLine + S + "7" + S + "8", r, problem));
    // Cutting at the last separator drops only the inode. A line with the change time but no inode
    // is refused, so the pair comes together or not at all.
    EXPECT_FALSE(TCacheCodec::ParseRecord(line.substr(0, line.rfind(S[0])), r, problem)) << "one field short";
}

TEST(CacheFileFormat, DamagedRecordsAreRefused) {
    // A valid zip line with empty extension, error and comment fields. Each damaged case below is
    // built from it.
    const std::string good = S + "A" + S + "z.zip" + S + "22" + S + "9" + S + "r" + S + "5" + S + "12345678" + S + S + S;
    TCacheRecord r;
    std::string problem;
    ASSERT_TRUE(TCacheCodec::ParseRecord(good, r, problem));
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"empty", ""},
        {"no separator", "garbage"},
        {"text before the tag", "x" + good},
        {"cut before the last fields", good.substr(0, good.size() - 2)},
        {"cut inside the CRC", S + "A" + S + "z.zip" + S + "22" + S + "9" + S + "r" + S + "5" + S + "1234"},
        {"two records run together", good + good},
        {"size is text", S + "F" + S + "f" + S + "big" + S + S + "12345678" + S + S + S},
        {"date is text", S + "D" + S + "d" + S + "r" + S + "1" + S + "today" + S + "12345678" + S + S + S},
        {"date out of range", S + "F" + S + "f" + S + "1" + S + "99999999999" + S + "12345678" + S + S + S},
        {"rom size missing", S + "A" + S + "z.zip" + S + "22" + S + "9" + S + "r" + S + S + "12345678" + S + S + S},
    };
    for (const auto& c : cases) {
        // Cleared first, so a non-empty problem proves this very call set it.
        problem.clear();
        EXPECT_FALSE(TCacheCodec::ParseRecord(c.line, r, problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // The file name is known even from a damaged record, so that the file can be read again.
    EXPECT_FALSE(TCacheCodec::ParseRecord(cases[4].line, r, problem));
    // This relies on cases[4] being the line cut inside the CRC. Reordering the table changes what
    // is checked.
    EXPECT_EQ(r.fileName, "z.zip");
}

TEST(CacheFileFormat, HeaderTimeIsLocaleFreeAndSortable) {
    int64_t key = 0;
    const std::string written = TCacheFile::FormatHeaderTime(std::time(nullptr));
    // The written time is the fixed-width "YYYY-MM-DD hh:mm:ss" form of 19 characters, whatever
    // the locale.
    ASSERT_EQ(written.size(), 19u);
    ASSERT_TRUE(TCacheFile::ParseHeaderTime(written, key));

    int64_t a = 0, b = 0;
    ASSERT_TRUE(TCacheFile::ParseHeaderTime("2026-12-09 07:59:59", a));
    ASSERT_TRUE(TCacheFile::ParseHeaderTime("2026-12-09 08:00:00", b));
    EXPECT_LT(a, b);
    // The key is the fourteen digits of the text with the separators dropped. One second before
    // the hour ends in ...075959 and the hour in ...080000, so numeric order follows time order.
    EXPECT_EQ(b, 20261209080000);

    // Refused: empty text, words, month 13, a "T" between date and time, and missing seconds.
    for (const char* bad : {"", "yesterday", "2026-13-01 00:00:00", "2026-12-09T08:00:00", "2026-12-09 08:00"})
        EXPECT_FALSE(TCacheFile::ParseHeaderTime(bad, key)) << bad;

    // A time in the system locale's own text is read as well.
    const QLocale locale = QLocale::system();
    const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7));
    // Builds the text from the system locale's short date and long time, the form a
    // locale-dependent writer would produce.
    const QString text =
        locale.toString(when, locale.dateFormat(QLocale::ShortFormat) + ' ' + locale.timeFormat(QLocale::LongFormat));
    const QByteArray bytes = text.toUtf8();
    ASSERT_TRUE(TCacheFile::ParseHeaderTime(std::string_view(bytes.constData(), bytes.size()), key)) << bytes.constData();
    // Taking the key modulo 10^10 keeps month, day, hour, minute and second: 03 04 05 06 07 gives
    // 0304050607, that is 304050607. The year is dropped because a short date may hold only two of
    // its digits.
    EXPECT_EQ(key % 10000000000, 304050607);  // a short date may carry only two digits of the year
}

// Names that break a naive writer: the separator inside UTF-8, line breaks, "%",
// bytes that are not UTF-8, inner paths.
std::string NastyText(std::mt19937& random, int i) {
    // Each piece breaks one rule of a naive line writer. There is a UTF-8 letter holding the
    // separator byte, the bare separator, "%" and text that looks like an escape, each line-break
    // form, bytes that are not UTF-8, a path, and a space.
    static const std::string pieces[] = {"J\xC3\xA4ger", "\xA4", "%", "%A4", "\r", "\n", "\r\n", "\xFF\xFE",
                                         "\xE9t\xE9", "sub/dir/", "plain", " ", "\xC2\xA4", "%25"};
    // No piece starts with a digit, so the leading index makes every text unique across indexes.
    std::string text = std::to_string(i);
    // Zero to four pieces are appended, so some texts are just the index.
    const int n = static_cast<int>(random() % 5);
    for (int k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
    return text;
}

std::vector<TCacheRecord> NastyRecords(int count) {
    // A fixed seed makes every run build the same records.
    std::mt19937 random(12);
    std::vector<TCacheRecord> records;
    for (int i = 0; i < count; ++i) {
        TCacheRecord r;
        r.kind = i % 3;
        r.fileName = NastyText(random, i);
        // File names lose any "/"; rom names keep theirs, as inner paths of a zip.
        r.fileName.erase(std::remove(r.fileName.begin(), r.fileName.end(), '/'), r.fileName.end());
        r.romName = r.kind == kCacheKindFile ? r.fileName : NastyText(random, i);
        r.crc = i % 17 == 0 ? "n/a" : "0123abcd";
        // A plain file with "n/a" reads back with no rom name, as the parsing test shows. So only
        // zips keep it here, every 17th index.
        if (r.crc == "n/a" && r.kind != kCacheKindZip) r.crc = "89abcdef";
        r.extension = i % 2 ? ".bin" : "";
        r.romSize = i % 5 == 0 ? -1 : i * 7;
        // A folder has no file size (-1). A plain file's size is its rom's. A zip's size is i
        // shifted left by 33 bits, which only fits in 64 bits.
        r.fileSize = r.kind == kCacheKindFolder ? -1 : r.kind == kCacheKindFile ? r.romSize : int64_t(i) << 33;
        // Every fourth record has a zero date, which is written as an empty field.
        r.fileDate = r.kind == kCacheKindFolder ? 0 : (i % 4 == 0 ? 0 : 0x5A000000 + i);
        // Only folders carry a rom date of their own, negative here. A plain file's is its file
        // date, and a zip line holds none, so it is zero.
        r.romDate = r.kind == kCacheKindFolder ? (i % 4 == 0 ? 0 : -0x20000000 - i) : r.kind == kCacheKindFile ? r.fileDate : 0;
        // The error text holds a "%1", the separator and an LF, all of which must survive
        // escaping.
        r.errorText = i % 11 == 0 ? "Error %1 in \xA4 file\n" : "";
        r.comment = i % 7 == 0 ? NastyText(random, i) : "";
        records.push_back(r);
    }
    return records;
}

// Compares the eleven fields that every record kind round-trips; change time and inode are not
// compared. The line argument is reported with each failure.
void ExpectSameRecord(const TCacheRecord& a, const TCacheRecord& b, int line) {
    EXPECT_EQ(a.kind, b.kind) << line;
    EXPECT_EQ(a.fileName, b.fileName) << line;
    EXPECT_EQ(a.romName, b.romName) << line;
    EXPECT_EQ(a.fileSize, b.fileSize) << line;
    EXPECT_EQ(a.fileDate, b.fileDate) << line;
    EXPECT_EQ(a.crc, b.crc) << line;
    EXPECT_EQ(a.extension, b.extension) << line;
    EXPECT_EQ(a.romSize, b.romSize) << line;
    EXPECT_EQ(a.romDate, b.romDate) << line;
    EXPECT_EQ(a.errorText, b.errorText) << line;
    EXPECT_EQ(a.comment, b.comment) << line;
}

TEST_F(CacheFileTest, TenThousandNastyRecordsComeBackByteForByte) {
    TCacheFile cache;
    OpenCache(cache);
    const std::vector<TCacheRecord> records = NastyRecords(10000);
    cache.Clear();
    for (const TCacheRecord& r : records) cache.AddRecord(r);
    cache.Save();
    // No cache exists in the folder yet, so the file numbered 0, the smallest free number, is
    // taken.
    ASSERT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle0.dat");

    const std::string text = ReadFile(cache.GetCacheFileName());
    const TCacheReader reader(text);
    // Seven header lines, then one line per record.
    ASSERT_EQ(reader.LineCount(), 7 + 10000);
    for (int i = 0; i < 10000; ++i) {
        TCacheRecord back;
        std::string problem;
        // Records start at line index 7, right after the header.
        ASSERT_TRUE(reader.Record(7 + i, back, problem)) << i << ": " << problem;
        ExpectSameRecord(back, records[static_cast<size_t>(i)], i);
        // Stops at the first bad record rather than report thousands of failures.
        if (HasFailure()) break;
    }
    // Every line ends with CR LF, the last one too, and no line break is left inside a line.
    size_t crlf = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        // Each LF must follow a CR, so an escaped line break can never leave a bare LF inside a
        // record.
        ASSERT_EQ(text[at - 1], '\r');
        ++crlf;
    }
    // 7 header lines plus 10000 records give 10007 line ends.
    EXPECT_EQ(crlf, 10007u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(CacheFileTest, TruncatedCacheGivesItsWholeRecordsAndRefusesTheCutOne) {
    TCacheFile cache;
    OpenCache(cache);
    const std::vector<TCacheRecord> records = NastyRecords(40);
    for (const TCacheRecord& r : records) cache.AddRecord(r);
    cache.Save();
    const std::string text = ReadFile(cache.GetCacheFileName());
    // Searching back from size - 3 skips the final CR LF, so this finds the end of the
    // next-to-last line; adding 2 gives the start of the last line.
    const size_t lastLine = text.rfind("\r\n", text.size() - 3) + 2;
    // Cut at every byte of the last two records.
    const size_t from = text.rfind("\r\n", lastLine - 3) + 2;
    for (size_t cut = from; cut < text.size(); ++cut) {
        const std::string truncated = text.substr(0, cut);
        const TCacheReader reader(truncated);
        // Record line i holds records[i - 7].
        for (int i = 7; i < reader.LineCount(); ++i) {
            TCacheRecord back;
            std::string problem;
            const TCacheRecord& original = records[static_cast<size_t>(i - 7)];
            // A line is whole when it equals the full formatting of its record; this relies on
            // Save writing exactly that text.
            const bool whole = reader.Line(i) == TCacheCodec::FormatRecord(original);
            if (!reader.Record(i, back, problem)) {
                // A refused line must be one that was cut.
                EXPECT_FALSE(whole) << "cut " << cut << " line " << i;
                continue;
            }
            // Only a cut inside the comment, the last field, goes unnoticed, and only the
            // comment suffers.
            TCacheRecord expected = original;
            if (!whole) {
                // An accepted cut line must be a prefix of the full line. Only its comment may
                // differ.
                EXPECT_EQ(TCacheCodec::FormatRecord(original).rfind(reader.Line(i), 0), 0u) << "cut " << cut;
                expected.comment = back.comment;
            }
            ExpectSameRecord(back, expected, i);
        }
        if (HasFailure()) break;
    }
}

TEST_F(CacheFileTest, HeaderOfSevenLinesAndAnEmptyPath) {
    TCacheFile cache;
    OpenCache(cache);
    cache.Clear();
    cache.Save();
    const std::string text = ReadFile(cacheFolder + "quarmelle0.dat");
    // Splits the file into its lines without the CR LF ends.
    const std::vector<std::string_view> lines = [&] {
        std::vector<std::string_view> out;
        SplitLines(text, out);
        return out;
    }();
    // After Clear there are no records, so the file is only the seven header lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "2.50");
    EXPECT_EQ(lines[1], "ROMDISK");
    EXPECT_EQ(lines[2], "1234-abcd");
    int64_t key = 0;
    EXPECT_TRUE(TCacheFile::ParseHeaderTime(lines[3], key)) << lines[3];
    // The path is written relative to the volume's root: <tmp>/vol/roms/ becomes "/roms/".
    EXPECT_EQ(lines[4], "/roms/");
    EXPECT_EQ(lines[5], "2");  // a.zip and b.bin
    EXPECT_EQ(lines[6], "arcade.dll");
    EXPECT_EQ(cache.GetEntryCount(), 2);
}

TEST_F(CacheFileTest, VolumeIdentity) {
    {
        TCacheFile cache;
        OpenCache(cache, "1234-ABCD");  // given in upper case, kept in lower case
        EXPECT_TRUE(cache.IsVolumeAvailable());
        EXPECT_FALSE(cache.IsReadOnly());
        EXPECT_EQ(cache.GetVolumeSerial(), "1234-abcd");
        EXPECT_EQ(cache.GetVolumeLabel(), "ROMDISK");
        // The volume registered as removable.
        EXPECT_EQ(cache.GetDriveType(), dtFloppy);
        EXPECT_GT(cache.GetDiskFree(), 0);
        // GetPath gives the full rom folder, not the path relative to the volume.
        EXPECT_EQ(cache.GetPath(), roms);
    }
    {
        // Another disk in the drive: absent, read-only, sizes unknown.
        TCacheFile cache;
        // This serial does not match the mounted volume.
        OpenCache(cache, "9999-0000");
        EXPECT_FALSE(cache.IsVolumeAvailable());
        EXPECT_TRUE(cache.IsReadOnly());
        EXPECT_EQ(cache.GetDiskSize(), -1);
        EXPECT_EQ(cache.GetDiskFree(), -1);
        cache.Clear();
        cache.Save();  // nothing is written for an absent volume
        EXPECT_EQ(cache.GetCacheFileName(), "");
        EXPECT_FALSE(FileExists(cacheFolder + "quarmelle0.dat"));
    }
    {
        // No serial known yet: the drive's, in lower case.
        TCacheFile cache;
        cache.CacheFolder = cacheFolder;
        // The path is given without its trailing slash and with no serial. Open returns false
        // because no cache file matches, but it still takes the serial from the volume.
        EXPECT_FALSE(cache.Open(roms.substr(0, roms.size() - 1), "", "given"));
        EXPECT_TRUE(cache.IsVolumeAvailable());
        EXPECT_EQ(cache.GetVolumeSerial(), "1234-abcd");
        EXPECT_EQ(cache.GetVolumeLabel(), "given");
        // The trailing slash is restored.
        EXPECT_EQ(cache.GetPath(), roms);
    }
    {
        TCacheFile cache;
        cache.CacheFolder = cacheFolder;
        // A rom folder that does not exist throws rather than opening an empty cache.
        EXPECT_THROW(cache.Open(tmp.Path() + "vol/nothing/", "1234-abcd", "L"), cachefile::EPathNotFound);
    }
    {
        // A read-only volume.
        TRealFileSystem real;
        TFaultyFileSystem faulty(real);
        faulty.readOnlyPaths.push_back(tmp.Path() + "vol");
        // Installs the faulty file system for this block only; it marks the whole volume
        // read-only.
        TScopedFileSystem fsScope(faulty);
        TCacheFile cache;
        OpenCache(cache);
        EXPECT_TRUE(cache.IsVolumeAvailable());
        EXPECT_TRUE(cache.IsReadOnly());
    }
}

TEST_F(CacheFileTest, LookupAmongTheCachesOfOneFolder) {
    // Directory order is by name; the newest matching header wins, whatever its name.
    WriteCache("quarmelle0.dat", "2.50", "1234-abcd", "2026-01-01 10:00:00");                  // older: deleted
    // Serial and plug-in are written in upper case here yet still match, while the folder "/Roms/"
    // below does not. This file and the next have the same time, and the one read first in name
    // order wins.
    WriteCache("quarmelle1.dat", "2.50", "1234-ABCD", "2026-06-01 10:00:00", "/roms/", "ARCADE.DLL", "5");  // chosen
    WriteCache("quarmelle2.dat", "2.50", "1234-abcd", "2026-06-01 10:00:00");                  // as new: deleted
    WriteCache("quarmelle3.dat", "2.50", "5555-abcd", "2027-01-01 10:00:00");                  // other volume
    WriteCache("quarmelle4.dat", "2.50", "1234-abcd", "2027-01-01 10:00:00", "/roms/", "nes.dll");  // other plug-in
    WriteCache("quarmelle5.dat", "2.50", "1234-abcd", "2027-01-01 10:00:00", "/Roms/");         // other folder
    WriteCache("quarmelle6.dat", "2.50", "1234-abcd", "last tuesday");                         // unreadable time
    // A count that is not a number keeps this newer header from being chosen, and it is not
    // deleted either.
    WriteCache("quarmelle7.dat", "2.50", "1234-abcd", "2027-01-01 10:00:00", "/roms/", "arcade.dll", "many");
    WriteCache("quarmelle8.dat", "2.40", "1234-abcd", "2027-01-01 10:00:00");                  // old format: deleted
    // A time without seconds cannot be read, so the file is skipped, not deleted.
    WriteCache("quarmelle9.dat", "2.50", "1234-abcd", "2027-01-01");                           // too short: skipped
    WriteFile(cacheFolder + "quarmelle10.dat", "2.50\r\nshort\r\n");                           // cut header
    WriteFile(cacheFolder + "quarmelle11.dat", "my own notes\r\n");                           // not a version
    WriteCache("quarmelle.dat", "2.40", "1234-abcd", "2027-01-01 10:00:00");                   // not our name
    WriteCache("quarmelle_x.dat", "1.00", "1234-abcd", "2027-01-01 10:00:00");                 // not our name
    WriteCache("quarmelleA.dat", "2.50", "1234-abcd", "2028-01-01 10:00:00");                  // not our name

    TCacheFile cache;
    cache.CacheFolder = cacheFolder;
    cache.PlugInName = "arcade.dll";
    // Open returns true because a matching cache file was found.
    EXPECT_TRUE(cache.Open(roms, "1234-abcd", "ROMDISK"));
    EXPECT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
    // The count comes from the chosen header.
    EXPECT_EQ(cache.GetEntryCount(), 5);
    EXPECT_EQ(cache.GetVolumeLabel(), "ROMDISK");  // the given label holds over the header's

    // Deleted: the older match, the equally new match that lost the tie, and the old-version file
    // with the same key.
    for (const char* gone : {"quarmelle0.dat", "quarmelle2.dat", "quarmelle8.dat"})
        EXPECT_FALSE(FileExists(cacheFolder + gone)) << gone;
    // Kept: other volume, plug-in or folder, unreadable times or counts, cut headers, and names
    // outside the numbered pattern.
    for (const char* kept : {"quarmelle1.dat", "quarmelle3.dat", "quarmelle4.dat", "quarmelle5.dat", "quarmelle6.dat",
                             "quarmelle7.dat", "quarmelle9.dat", "quarmelle10.dat", "quarmelle11.dat", "quarmelle.dat",
                             "quarmelle_x.dat", "quarmelleA.dat", "keep.txt"})
        EXPECT_TRUE(FileExists(cacheFolder + kept)) << kept;

    // The label of the chosen header is taken by the search itself.
    EXPECT_EQ(cache.FindCacheFile(), cacheFolder + "quarmelle1.dat");
    // The label written by WriteCache names the chosen file.
    EXPECT_EQ(cache.GetVolumeLabel(), "LABEL-quarmelle1.dat");
}

TEST_F(CacheFileTest, AbsentVolumeStillFindsItsCacheAndDeletesNothing) {
    WriteCache("quarmelle0.dat", "2.50", "1234-abcd", "2026-01-01 10:00:00");
    WriteCache("quarmelle1.dat", "2.50", "1234-abcd", "2026-02-01 10:00:00");
    WriteCache("quarmelle2.dat", "2.50", "1234-abcd", "2027-01-01 10:00:00", "/");  // the volume's root folder
    WriteCache("quarmelle3.dat", "2.50", "1234-abcd", "2027-01-01 10:00:00", "/other/roms/");
    // Kept so the volume can be plugged back in below.
    const TStaticVolumeProvider present = volumes;
    volumes.volumes.clear();  // unplugged: its mount point is gone
    {
        TCacheFile cache;
        OpenCache(cache);
        EXPECT_FALSE(cache.IsVolumeAvailable());
        // Files 2 and 3 name other folders, so file 1, the newer of 0 and 1, is found even with
        // the volume gone; nothing is deleted.
        EXPECT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
        for (const char* kept : {"quarmelle0.dat", "quarmelle1.dat", "quarmelle2.dat", "quarmelle3.dat"})
            EXPECT_TRUE(FileExists(cacheFolder + kept)) << kept;
        const std::string before = ReadFile(cacheFolder + "quarmelle1.dat");
        cache.Clear();
        cache.Save();
        // Saving for an absent volume leaves the file untouched.
        EXPECT_EQ(ReadFile(cacheFolder + "quarmelle1.dat"), before);
    }
    volumes = present;
    {
        TCacheFile cache;
        OpenCache(cache);
        EXPECT_TRUE(cache.IsVolumeAvailable());
        EXPECT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
        // With the volume back, the older duplicate is deleted as usual; the root-folder cache is
        // not a match and stays.
        EXPECT_FALSE(FileExists(cacheFolder + "quarmelle0.dat"));
        EXPECT_TRUE(FileExists(cacheFolder + "quarmelle2.dat"));
    }
}

TEST_F(CacheFileTest, SaveReusesItsNameOrTakesTheSmallestFreeOne) {
    // Numbers 0 and 2 are taken by another volume's caches, so the first free number is 1.
    WriteCache("quarmelle0.dat", "2.50", "5555-abcd", "2026-01-01 10:00:00");  // another volume's
    WriteCache("quarmelle2.dat", "2.50", "5555-abcd", "2026-01-01 10:00:00");
    TCacheFile cache;
    OpenCache(cache);
    EXPECT_EQ(cache.GetCacheFileName(), "");
    cache.Save();  // no header yet: nothing to write, no name taken
    EXPECT_EQ(cache.GetCacheFileName(), "");
    TCacheRecord record;
    // Only the last part of the path is written, as the line checked below shows.
    record.fileName = "/somewhere/a.zip";
    record.romName = "r.bin";
    record.fileSize = 1;
    record.fileDate = 2;
    record.crc = "ABCDEF01";
    record.romSize = 3;
    cache.AddRecord(record);
    cache.Save();
    EXPECT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
    const std::string first = ReadFile(cacheFolder + "quarmelle1.dat");
    // The record's kind was never set, yet it is written with the zip tag "A". The CRC is
    // lower-cased.
    EXPECT_NE(first.find(S + "A" + S + "a.zip" + S + "1" + S + "2" + S + "r.bin" + S + "3" + S + "abcdef01"),
              std::string::npos);

    cache.Clear();
    cache.Save();
    EXPECT_EQ(cache.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
    // Saving again reuses the name the object already holds instead of taking a new number.
    EXPECT_FALSE(FileExists(cacheFolder + "quarmelle3.dat"));

    // Found again by a new object of the same path.
    TCacheFile again;
    OpenCache(again);
    EXPECT_EQ(again.GetCacheFileName(), cacheFolder + "quarmelle1.dat");
    // The other volume's cache is untouched.
    EXPECT_EQ(ReadFile(cacheFolder + "quarmelle0.dat").substr(0, 4), "2.50");
}

TEST_F(CacheFileTest, FailedSaveKeepsTheOldCache) {
    TCacheFile cache;
    OpenCache(cache);
    TCacheRecord record;
    record.fileName = "a.zip";
    record.romName = "r.bin";
    record.fileSize = 1;
    record.fileDate = 2;
    record.crc = "abcdef01";
    record.romSize = 3;
    cache.AddRecord(record);
    cache.Save();
    const std::string before = ReadFile(cache.GetCacheFileName());

    TRealFileSystem real;
    TFaultyFileSystem faulty(real);
    faulty.failAt = 1;
    faulty.failErrno = 28;  // ENOSPC
    TScopedFileSystem fsScope(faulty);
    cache.Clear();
    // The write fails and throws, and the earlier content is still there. Save must therefore not
    // destroy the old file before the new one is written in full.
    EXPECT_THROW(cache.Save(), cachefile::EFileError);
    EXPECT_EQ(ReadFile(cache.GetCacheFileName()), before);
}

}  // namespace
}  // namespace qm
