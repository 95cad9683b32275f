#include "filesdb/CacheRecord.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "archive/stringsTools.h"
#include "platform/Text.h"

namespace qm {

namespace {

constexpr char kSep = kCacheFieldSeparator;

// The last component of a name, a trailing "/" removed first.
std::string_view LastComponent(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    // (A search from the end: every record and every file of a save passes here.)
    const auto* slash = name.empty() ? nullptr : static_cast<const char*>(::memrchr(name.data(), '/', name.size()));
    return slash == nullptr ? name : name.substr(static_cast<size_t>(slash - name.data()) + 1);
}

// A digit of a "%XX" escape; -1 for another character.
int EscapeDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// TryStrToInt64, spelled out for the short numbers of a record: a cache of a large
// path holds some million of them.
bool ParseNumber(std::string_view text, int64_t& value) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    // Nineteen digits still fit the unsigned sum; more are out of range or zeros first.
    if (first >= text.size() || text.size() - first > 19) return TryStrToInt64(text, value);
    uint64_t digits = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (digit > 9) return false;
        digits = digits * 10 + digit;
    }
    constexpr uint64_t kMost = static_cast<uint64_t>(INT64_MAX);
    if (digits > kMost + first) return false;
    value = first != 0 ? static_cast<int64_t>(0 - digits) : static_cast<int64_t>(digits);
    return true;
}

bool ParseDate(std::string_view text, int32_t& date) {
    if (text.empty()) {
        date = 0;
        return true;
    }
    int64_t value = 0;
    if (!ParseNumber(text, value) || value < INT32_MIN || value > INT32_MAX) return false;
    date = static_cast<int32_t>(value);
    return true;
}

// A number as std::to_chars writes it: no leading zero but in "0", no "-0". (That the
// text is digits is the parser's test.)
bool IsCanonicalNumber(std::string_view text) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (first >= text.size()) return false;
    return text[first] != '0' || (first == 0 && text.size() == 1);
}

// A date as the writer puts it: empty for zero.
bool IsCanonicalDate(std::string_view text) { return text.empty() || (text != "0" && IsCanonicalNumber(text)); }

// Appends the decoded text to out; whether text is spelled as AppendEscaped spells it.
bool AppendUnescaped(std::string_view text, std::string& out) {
    size_t at = text.find('%');
    size_t from = 0;
    bool asWritten = true;
    while (at != std::string_view::npos) {
        out.append(text.data() + from, at - from);
        from = at + 1;
        if (at + 2 < text.size()) {
            const int high = EscapeDigit(text[at + 1]), low = EscapeDigit(text[at + 2]);
            const int code = high < 0 || low < 0 ? -1 : high * 16 + low;
            if (code == 0x25 || code == 0xA4 || code == 0x0D || code == 0x0A) {
                out += static_cast<char>(code);
                from = at + 3;
                // The writer spells its escapes in capitals.
                asWritten = asWritten && !(text[at + 1] >= 'a' && text[at + 1] <= 'f') &&
                            !(text[at + 2] >= 'a' && text[at + 2] <= 'f');
            } else {
                out += '%';
                asWritten = false;
            }
        } else {
            out += '%';
            asWritten = false;
        }
        at = text.find('%', from);
    }
    out.append(text.data() + from, text.size() - from);
    return asWritten;
}

}  // namespace
// ---- Format -------------------------------------------------------------------------

void TCacheCodec::AppendEscaped(std::string& out, std::string_view text) {
    // A plain walk: find_first_of looks each character up in its set of four, and a
    // save escapes every field of every record.
    size_t from = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '%' && c != kSep && c != '\r' && c != '\n') continue;
        out.append(text.data() + from, at - from);
        switch (c) {
            case '%': out += "%25"; break;
            case kSep: out += "%A4"; break;
            case '\r': out += "%0D"; break;
            default: out += "%0A"; break;
        }
        from = at + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

std::string TCacheCodec::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string TCacheCodec::Unescape(std::string_view text) {
    std::string out;
    UnescapeInto(text, out);
    return out;
}

bool TCacheCodec::UnescapeInto(std::string_view text, std::string& out) {
    if (text.find('%') == std::string_view::npos) {
        out.assign(text);
        return true;
    }
    out.clear();
    out.reserve(text.size());
    return AppendUnescaped(text, out);
}

bool TCacheCodec::AppendRecordLine(std::string& line, const TCacheRecordView& r) {
    const char* tag = r.kind == kCacheKindFile ? "F" : r.kind == kCacheKindFolder ? "D" : r.kind == kCacheKindZip ? "A" : nullptr;
    if (!tag) return false;
    const auto text = [&](std::string_view value) {
        line += kSep;
        TCacheCodec::AppendEscaped(line, value);
    };
    // (By length: an append of two pointers goes through the string's general replace.)
    const auto digits = [&](int64_t value) {
        char buffer[24];
        line.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    };
    const auto number = [&](int64_t value) {
        line += kSep;
        digits(value);
    };
    // A zero date is an empty field.
    const auto date = [&](int32_t value) {
        line += kSep;
        if (value != 0) digits(value);
    };
    line += kSep;
    line += tag;
    text(r.fileName);
    switch (r.kind) {
        case kCacheKindFile:
            number(r.fileSize);
            date(r.fileDate);
            break;
        case kCacheKindFolder:
            text(r.romName);
            number(r.romSize);
            date(r.romDate);
            break;
        default:
            number(r.fileSize);
            date(r.fileDate);
            text(r.romName);
            number(r.romSize);
            break;
    }
    // The signatures are held in lower case already: no copy for them.
    if (std::any_of(r.crc.begin(), r.crc.end(), [](char c) { return LowerChar(c) != c; }))
        text(LowerCase(r.crc));
    else
        text(r.crc);
    text(r.extension);
    text(r.errorText);
    text(r.comment);
    if (r.kind != kCacheKindFolder && r.fileInode != 0) {
        number(r.fileChangeTime);
        line += kSep;
        char buffer[24];
        line.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, r.fileInode).ptr - buffer));
    }
    return true;
}

size_t TCacheCodec::RecordLineBound(const TCacheRecordView& r) {
    // A line has fewer than 16 fields; a separator and 20 digits and a sign hold any one
    // number, and an escape makes three bytes of one.
    constexpr size_t kFields = 16, kWidest = 22;
    return kFields * kWidest + 3 * (r.fileName.size() + r.romName.size() + r.crc.size() + r.extension.size() +
                                     r.errorText.size() + r.comment.size());
}

std::string TCacheCodec::FormatRecord(const TCacheRecord& r) {
    std::string line;
    AppendRecordLine(line, r);
    return line;
}

void TCacheDigest::Record(const TCacheRecordView& r) {
    // The fields a line of that kind holds, in its order; the others do not count.
    const uint64_t measured = r.kind != kCacheKindFolder && r.fileInode != 0 ? 1 : 0;
    const int32_t date = r.kind == kCacheKindFolder ? r.romDate : r.fileDate;
    Word(static_cast<uint64_t>(static_cast<uint32_t>(date)) | static_cast<uint64_t>(r.kind) << 32 | measured << 40);
    Text(r.fileName);
    if (r.kind != kCacheKindFolder) Word(static_cast<uint64_t>(r.fileSize));
    if (r.kind != kCacheKindFile) {
        Text(r.romName);
        Word(static_cast<uint64_t>(r.romSize));
    }
    Text(r.crc);
    Text(r.extension);
    Text(r.errorText);
    Text(r.comment);
    if (measured != 0) {
        Word(static_cast<uint64_t>(r.fileChangeTime));
        Word(r.fileInode);
    }
}

void TCacheDigest::Add(const TCacheRecord& r) { Add(TCacheRecordView(r)); }

namespace {

// Why a record line was refused, and the field at fault; the message is made by the
// caller (the line may have been read on another thread).
enum class TRecordProblem : uint8_t { kNone, kDamaged, kSize, kDate, kInode };

std::string ProblemText(TRecordProblem problem, std::string_view field) {
    switch (problem) {
        case TRecordProblem::kSize: return Fmt(_("\"%1\" is not a size"), {field});
        case TRecordProblem::kDate: return Fmt(_("\"%1\" is not a date"), {field});
        case TRecordProblem::kInode: return Fmt(_("\"%1\" is not an inode"), {field});
        default: return _("the record is incomplete or damaged");
    }
}

// A text of a record line as a view: of the line itself when it holds no escape, else
// of its decoded copy at the end of arena. The arena never grows past its capacity
// while the line's texts are decoded (a decoded text is never longer than its field),
// so the views it gives stay valid.
std::string_view Decoded(std::string_view field, std::string& arena, bool& asWritten) {
    if (field.empty() || std::memchr(field.data(), '%', field.size()) == nullptr) return field;
    const size_t from = arena.size();
    asWritten = AppendUnescaped(field, arena) && asWritten;
    return std::string_view(arena.data() + from, arena.size() - from);
}

// Decodes a record line into views of the line or of arena, which must have room for
// line.size() more bytes. canonical tells whether the writer would give this very line
// back. False for a line that is not a whole record of its kind; the file name is
// still filled when the line gives one.
bool ParseFields(std::string_view line, TCacheRecordView& r, bool& canonicalOut, std::string& arena,
                 TRecordProblem& problem, std::string_view& badField) {
    r = TCacheRecordView{};
    canonicalOut = false;
    problem = TRecordProblem::kNone;
    // The fields, split by a plain walk: they are mostly short. A line of more fields
    // than any record has is refused, so those past them need not be kept.
    constexpr size_t kMost = 14;
    std::string_view fields[kMost];
    size_t count = 0;
    const char* start = line.data();
    const char* const end = start + line.size();
    for (const char* at = start; at != end; ++at) {
        if (*at != kSep) continue;
        if (count < kMost) fields[count] = std::string_view(start, static_cast<size_t>(at - start));
        ++count;
        start = at + 1;
    }
    if (count < kMost) fields[count] = std::string_view(start, static_cast<size_t>(end - start));
    ++count;
    const auto field = [&](size_t n) { return n < count && n < kMost ? fields[n] : std::string_view(); };
    const std::string_view tag = field(1);
    r.kind = tag == "F" ? kCacheKindFile : tag == "D" ? kCacheKindFolder : kCacheKindZip;
    // Whether the writer would give this very line back: every field spelled as it
    // spells it, and nothing it would change (a name with a folder, a CRC in capitals,
    // an inode of 0 that it leaves out).
    bool canonical = tag == "F" || tag == "D" || tag == "A";
    r.fileName = Decoded(field(2), arena, canonical);
    // Texts are escaped, so a whole record has exactly its kind's fields; fewer is a
    // cut line, more a line that two records ran into.
    const size_t expected = r.kind == kCacheKindFile ? 9 : r.kind == kCacheKindFolder ? 10 : 11;
    // A plain file or zip may carry its change time and inode after them.
    const bool measured = r.kind != kCacheKindFolder && count == expected + 2;
    if ((count != expected && !measured) || !fields[0].empty()) {
        problem = TRecordProblem::kDamaged;
        return false;
    }
    const auto size = [&](size_t n, int64_t& value) {
        canonical = canonical && IsCanonicalNumber(fields[n]);
        if (ParseNumber(fields[n], value)) return true;
        problem = TRecordProblem::kSize;
        badField = fields[n];
        return false;
    };
    const auto date = [&](size_t n, int32_t& value) {
        canonical = canonical && IsCanonicalDate(fields[n]);
        if (ParseDate(fields[n], value)) return true;
        problem = TRecordProblem::kDate;
        badField = fields[n];
        return false;
    };
    size_t next = 0;
    switch (r.kind) {
        case kCacheKindFile:
            if (!size(3, r.fileSize) || !date(4, r.fileDate)) return false;
            r.romSize = r.fileSize;
            r.romDate = r.fileDate;
            r.romName = r.fileName;
            next = 5;
            break;
        case kCacheKindFolder:
            r.romName = Decoded(fields[3], arena, canonical);
            if (!size(4, r.romSize) || !date(5, r.romDate)) return false;
            next = 6;
            break;
        default:
            if (!size(3, r.fileSize) || !date(4, r.fileDate)) return false;
            r.romName = Decoded(fields[5], arena, canonical);
            if (!size(6, r.romSize)) return false;
            next = 7;
            break;
    }
    r.crc = Decoded(fields[next], arena, canonical);
    if (std::any_of(r.crc.begin(), r.crc.end(), [](char c) { return LowerChar(c) != c; })) {
        // Signatures are held in lower case: a decoded one is lowered where it lies, one
        // of the line itself copied lowered.
        canonical = false;
        char* lowered;
        if (r.crc.data() >= arena.data() && r.crc.data() < arena.data() + arena.size()) {
            lowered = arena.data() + (r.crc.data() - arena.data());
        } else {
            const size_t from = arena.size();
            arena.append(r.crc);
            lowered = arena.data() + from;
        }
        for (size_t i = 0; i < r.crc.size(); ++i) lowered[i] = LowerChar(lowered[i]);
        r.crc = std::string_view(lowered, r.crc.size());
    }
    r.extension = Decoded(fields[next + 1], arena, canonical);
    r.errorText = Decoded(fields[next + 2], arena, canonical);
    r.comment = Decoded(fields[next + 3], arena, canonical);
    if (measured) {
        if (!size(expected, r.fileChangeTime)) return false;
        const std::string_view inode = fields[expected + 1];
        const auto [stop, error] = std::from_chars(inode.data(), inode.data() + inode.size(), r.fileInode);
        if (inode.empty() || error != std::errc() || stop != inode.data() + inode.size()) {
            problem = TRecordProblem::kInode;
            badField = inode;
            return false;
        }
        canonical = canonical && inode[0] != '0';
    }
    canonicalOut = canonical && r.fileName.find('/') == std::string_view::npos;
    // A plain file that held no rom is written with "n/a" for its CRC; it must not come
    // back as a rom of that signature.
    if (r.kind == kCacheKindFile && r.crc == "n/a") r.romName = {};
    return true;
}

}  // namespace

bool TCacheCodec::ParseRecord(std::string_view line, TCacheRecord& r, std::string& problem) {
    std::string arena;
    arena.reserve(line.size());
    TCacheRecordView f;
    bool canonical = false;
    TRecordProblem why = TRecordProblem::kNone;
    std::string_view bad;
    const bool parsed = ParseFields(line, f, canonical, arena, why, bad);
    r.kind = f.kind;
    r.fileName.assign(f.fileName);
    r.romName.assign(f.romName);
    r.fileSize = f.fileSize;
    r.fileDate = f.fileDate;
    r.crc.assign(f.crc);
    r.extension.assign(f.extension);
    r.romSize = f.romSize;
    r.romDate = f.romDate;
    r.errorText.assign(f.errorText);
    r.comment.assign(f.comment);
    r.fileChangeTime = f.fileChangeTime;
    r.fileInode = f.fileInode;
    r.canonical = parsed && canonical;
    if (!parsed) problem = ProblemText(why, bad);
    return parsed;
}

bool TCacheCodec::ParseView(std::string_view line, TCacheRecordView& record, bool& canonical, std::string& arena) {
    TRecordProblem problem;
    std::string_view badField;
    return ParseFields(line, record, canonical, arena, problem, badField);
}

std::string_view TCacheCodec::RecordName(std::string_view fileName) { return LastComponent(fileName); }

// ---- Reading ------------------------------------------------------------------------

TCacheReader::TCacheReader(std::string_view text) { SplitLines(text, lines_); }

bool TCacheReader::Record(int index, TCacheRecord& record, std::string& problem) const {
    return TCacheCodec::ParseRecord(Line(index), record, problem);
}

}  // namespace qm
