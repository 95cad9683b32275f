/*
 * Implements the byte-string helpers declared in the header: field and line splitting for record
 * files, trimming, 1-based substrings, file-name and extension handling, checks on names that
 * become paths, UTF-8 walking for display shortening, ASCII case-folded comparison and integer
 * parsing. The routines are layered. GetLastToken uses TrimAndCollapseSpaces, which uses TrimView.
 * GetSubField uses GetDelimitedField, which uses AfterNth. StrLastChars uses StrCopyRange.
 * ShortenLeft uses Utf8Starts, which uses Utf8CharAt. UnsafeNameMessage uses UnsafeNameReason. The
 * routines keep no state of their own, and those returning views point into the caller's text,
 * which must outlive them.
 */
#include "archive/stringsTools.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "archive/Crc.h"
#include "archive/FlatHash.h"
#include "platform/Text.h"

namespace qm {

namespace {

// The byte is compared unsigned, so UTF-8 lead and continuation bytes (0x80 and up, negative as
// char) are never trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// Position (0-based) of the character after the n-th occurrence of startChar, or npos
// when the text holds fewer than n of them. n <= 0 gives 0.
size_t AfterNth(std::string_view text, char startChar, int n) {
    size_t pos = 0;
    // Example: "a|b|c" with '|' and n 2 hits 1 then 3, giving 4, the position of "c"; n <= 0 skips
    // the loop and gives 0.
    for (int count = 0; count < n; ++count) {
        size_t hit = text.find(startChar, pos);
        if (hit == std::string_view::npos) return std::string_view::npos;
        pos = hit + 1;
    }
    return pos;
}

// Byte offsets at which the characters of valid UTF-8 text start; empty when the text
// is not valid UTF-8 (then callers count bytes).
bool Utf8Starts(std::string_view text, std::vector<size_t>& starts) {
    starts.clear();
    uint32_t code;
    for (size_t i = 0, len; i < text.size(); i += len) {
        len = Utf8CharAt(text, i, code);
        // A zero length means no valid character starts at i, so the walk stops; the caller goes
        // by the returned bool.
        if (len == 0) return false;
        starts.push_back(i);
    }
    return true;
}

}  // namespace

std::string GetLastToken(std::string_view text, char separator) {
    std::string cleaned = TrimAndCollapseSpaces(text);
    // Example: "  a  b|c d " is cleaned to "a b|c d", the last '|' is at 3, and "c d" comes back.
    size_t pos = cleaned.rfind(separator);
    if (pos == std::string::npos) return cleaned;
    return cleaned.substr(pos + 1);
}

std::string GetDelimitedField(std::string_view text, char startChar, char endChar, int n) {
    size_t start = AfterNth(text, startChar, n);
    // start == size covers an n-th startChar that is the last byte, so substr never gets a start
    // past the end.
    if (start == std::string_view::npos || start >= text.size()) return {};
    size_t end = text.find(endChar, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string GetSubField(std::string_view text, int n) {
    return GetDelimitedField(text, kCacheFieldSeparator, kCacheFieldSeparator, n);
}

void SplitFields(std::string_view line, char separator, std::vector<std::string_view>& fields) {
    // A plain walk: fields are mostly short (a cache record's), and a search call each
    // costs more than the bytes it passes.
    fields.clear();
    const char* start = line.data();
    const char* const end = start + line.size();
    // Example: "a\xA4\xA4b" yields "a", "" and "b"; a trailing separator adds an empty last field,
    // and an empty line gives one empty field.
    for (const char* at = start; at != end; ++at) {
        if (*at != separator) continue;
        fields.emplace_back(start, static_cast<size_t>(at - start));
        start = at + 1;
    }
    fields.emplace_back(start, static_cast<size_t>(end - start));
}

std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    SplitFields(line, separator, fields);
    return fields;
}

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    // memchr runs vectorised: find the next LF, then a CR before it. The LF found is
    // kept while lines ended by a CR alone pass, so that such files stay linear.
    const char* lf = nullptr;
    while (p < end) {
        // The LF found is reused until p passes it, so each LF is searched for once even when many
        // CR-only lines lie before it.
        if (lf == nullptr || lf < p) {
            lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (lf == nullptr) lf = end;
        }
        // Example "a\rb\r\nc": LF at 4; CR at 1 gives "a"; CR at 3 with LF after gives "b" and p
        // 5; no LF remains, so lf is end and "c" follows.
        auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(lf - p)));
        if (cr) {
            lines.emplace_back(p, static_cast<size_t>(cr - p));
            // The cr + 1 < end test keeps the lookahead inside the text; CR LF is skipped as one
            // end.
            p = (cr + 1 < end && cr[1] == '\n') ? cr + 2 : cr + 1;
        } else {
            lines.emplace_back(p, static_cast<size_t>(lf - p));
            // A final LF moves p to end, so the loop stops without adding an empty line.
            p = lf + 1;
        }
    }
}

std::string_view TrimView(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsTrimmed(text[b])) ++b;
    while (e > b && IsTrimmed(text[e - 1])) --e;
    // An all-blank text leaves b == e and gives an empty view.
    return text.substr(b, e - b);
}

std::string TrimAndCollapseSpaces(std::string_view text) {
    std::string_view t = TrimView(text);
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // Only the previous input byte is looked at, so "a   b" becomes "a b"; after trimming, no
        // run sits at either end.
        if (t[i] == ' ' && i > 0 && t[i - 1] == ' ') continue;
        out.push_back(t[i]);
    }
    return out;
}

std::string StrCopyRange(std::string_view text, int64_t first, int64_t last) {
    // The count is taken before first is raised: "abcdef" with first -1 and last 3 gives count 5
    // and copies "abcde" from position 1.
    int64_t count = last - first + 1;
    if (first < 1) first = 1;  // the count stays, as with every 1-based copy
    if (count <= 0 || first > static_cast<int64_t>(text.size())) return {};
    // substr shortens a count running past the end, so last may exceed the text's length.
    return std::string(text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(count)));
}

std::string StrLastChars(std::string_view text, int64_t n) {
    auto len = static_cast<int64_t>(text.size());
    // Example: "abcdef" with n 3 gives range 4..6, "def"; n above the length gives the whole text,
    // and n <= 0 a count of 0, hence "".
    return StrCopyRange(text, len - n + 1, len);
}

std::string ExtractFileNameAnySep(std::string_view text) { return std::string(FileNameViewAnySep(text)); }

std::string_view FileNameViewAnySep(std::string_view text) {
    // A plain walk back: find_last_of tries every separator at every byte.
    size_t at = text.size();
    while (at > 0 && text[at - 1] != '/' && text[at - 1] != '\\') --at;
    // at stays 0 without a separator, giving the whole text; a trailing separator gives an empty
    // name.
    return text.substr(at);
}

std::string RemoveFileExt(std::string_view text) { return std::string(WithoutFileExt(text)); }

std::string_view WithoutFileExt(std::string_view text) {
    if (text.size() <= 3) return text;
    size_t dot = text.rfind('.');
    // dot below size - 4 means more than three characters follow it: "game.zip" (dot 4, size 8) is
    // cut, "a.jpeg" (dot 1, size 6) stays.
    if (dot == std::string_view::npos || dot < text.size() - 4) return text;
    // Only the few characters after the dot can hold a separator; find_last_of would
    // look each character of the whole text up in its set.
    for (size_t i = dot + 1; i < text.size(); ++i)
        if (text[i] == '\\' || text[i] == '/') return text;
    return text.substr(0, dot);
}

namespace {

// The text holds a "/", a "\\" or a NUL byte; eight bytes at a time.
bool HoldsSeparatorOrNul(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x80 * kOnes;
    auto holds = [](uint64_t w, unsigned char c) {
        // x has a zero byte exactly where w holds c.
        const uint64_t x = w ^ (c * kOnes);
        // The subtract-and-mask test is non-zero iff x holds a zero byte, so the answer for "any
        // byte matches" is exact.
        return ((x - kOnes) & ~x & kHigh) != 0;
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        // memcpy reads the eight bytes without an aligned load.
        std::memcpy(&w, text.data() + i, 8);
        if (holds(w, '/') || holds(w, '\\') || holds(w, 0)) return true;
    }
    // The last fewer-than-eight bytes are checked one by one.
    for (; i < text.size(); ++i)
        if (text[i] == '/' || text[i] == '\\' || text[i] == '\0') return true;
    return false;
}

}  // namespace

std::string UnsafeNameReason(std::string_view name, bool innerPath) {
    // Nearly every name is one plain part (a whole datafile's are checked at each load):
    // no separator, no NUL, not "." or "..".
    if (!name.empty() && name != "." && name != ".." && !HoldsSeparatorOrNul(name)) return {};
    if (name.empty()) return _("it is empty");
    // The empty check above comes first, so name[0] below is always in range.
    if (name.find('\0') != std::string_view::npos) return _("it holds a NUL byte");
    if (name[0] == '/' || name[0] == '\\') return _("it starts with a separator");
    size_t start = 0;
    for (;;) {
        // Example (innerPath true): "dir/a.bin" passes parts "dir" and "a.bin"; "dir/" stops after
        // "dir" at the check below; "a//b" meets an empty part.
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return _("it holds a \"..\" part");
        if (part == ".") return _("it holds a \".\" part");
        if (end == std::string_view::npos) break;
        // Without innerPath the first part's dot checks still run before any separator is refused.
        if (!innerPath) return _("it holds a separator");
        // A folder entry ends with its separator; an empty part anywhere else is a
        // doubled separator, which the file system would fold away.
        if (part.empty()) return _("it holds an empty part");
        start = end + 1;
        // A separator as the last byte ends the walk here, so a folder entry's trailing part is
        // not counted as empty.
        if (start == name.size()) break;
    }
    return {};
}

std::string UnsafeNameMessage(std::string_view name, bool innerPath) {
    const std::string reason = UnsafeNameReason(name, innerPath);
    if (reason.empty()) return {};
    std::string shown(name);
    // NUL bytes are shown as '?' so the message text carries no NUL.
    for (char& c : shown)
        if (c == '\0') c = '?';
    return Fmt(_("The name \"%1\" is refused: %2."), {shown, reason});
}

std::string MakeValidFileName(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        switch (c) {
            // Each listed byte becomes one '_', so positions and length match the input.
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                c = '_';
                break;
            default:
                break;
        }
    }
    return out;
}

std::string AddHttpPrefix(std::string_view url) {
    // "://" anywhere counts, so any scheme, not only http, is kept as given.
    if (url.find("://") != std::string_view::npos) return std::string(url);
    return "http://" + std::string(url);
}

std::string ComplementCrc(std::string_view crc) { return TCrc::Parse(crc).Complement().Text(); }

std::string FormatSize(int64_t size) {
    // Only -1 means unknown; other negative counts fall through to the bytes line.
    if (size == -1) return _("N/A");
    constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    auto scaled = [](int64_t value, int64_t unit, const char* name) {
        // Example: 1536 is 1.5 and gives "1.5 KB", with the locale's decimal separator.
        QString number = QLocale().toString(static_cast<double>(value) / static_cast<double>(unit), 'f', 1);
        return number.toStdString() + " " + _(name);
    };
    // Units are tried largest first, so 1048576 gives "1.0 MB", not "1024.0 KB".
    if (size >= kGB) return scaled(size, kGB, "GB");
    if (size >= kMB) return scaled(size, kMB, "MB");
    if (size >= kKB) return scaled(size, kKB, "KB");
    return std::to_string(size) + " " + _("bytes");
}

// at must be below text.size(); text[at] is read unchecked.
size_t Utf8CharAt(std::string_view text, size_t at, uint32_t& code) {
    const auto c = static_cast<unsigned char>(text[at]);
    size_t len = 0;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    // Lead bytes C0, C1 and F5 to FF are refused: C0 and C1 only start overlong forms, and F5 up
    // would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text gives 0.
    if (at + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, length 3.
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    if ((len == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (len == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return len;
}

std::string ShortenLeft(std::string_view text, int max) {
    if (max < 0) max = 0;
    auto limit = static_cast<size_t>(max);
    std::vector<size_t> starts;
    bool utf8 = Utf8Starts(text, starts);
    size_t length = utf8 ? starts.size() : text.size();
    if (length <= limit) return std::string(text);
    // Too short for any kept character: max 2 gives "..".
    if (limit <= 3) return std::string(limit, '.');
    size_t keep = limit - 3;
    // starts[length - keep] is the byte offset of the first kept character, so no multibyte
    // character is split; "abcdefgh" with max 6 gives "...fgh".
    size_t from = utf8 ? starts[length - keep] : text.size() - keep;
    return "..." + std::string(text.substr(from));
}

std::string ToSlash(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerChar(c);
    return out;
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperChar(c);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Comparing as unsigned puts bytes 0x80 and up after ASCII; upper-casing makes "a" sort
        // before "_" (0x41 against 0x5F).
        auto ca = static_cast<unsigned char>(UpperChar(a[i]));
        auto cb = static_cast<unsigned char>(UpperChar(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // With equal common bytes, the shorter text sorts first.
    return a.size() < b.size() ? -1 : 1;
}

bool StartsText(std::string_view prefix, std::string_view text) {
    // The size test keeps substr in range before the case-folded match.
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// TSameTextEqual treats texts equal under ASCII folding, so this hash must give such texts the
// same value.
size_t TSameTextHash::operator()(std::string_view text) const noexcept { return FoldedHash(text); }

bool TryStrToInt64(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    int64_t v = 0;
    // from_chars takes an optional '-' but no '+' or blanks, and reports out-of-range values
    // through ec.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    // A parse that stops early, as on "12abc", fails here because ptr falls short of the end.
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

}  // namespace qm
