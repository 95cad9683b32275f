#pragma once
// The records of a cache file: their line format, their decoding and their
// fingerprint. A leaf: it knows records and lines, not the rom paths they describe.
//
// One record per rom: the byte 0xA4, a tag, 0xA4, and the fields separated by 0xA4 with
// no separator at the end:
//   F  plain file   file name, file size, file date, CRC, extension, error, comment
//   D  folder       folder name, rom name, rom size, rom date, CRC, extension, error, comment
//   A  zip archive  zip name, zip size, zip date, rom name, rom size, CRC, extension, error, comment
// Sizes are decimal ("-1" unknown), dates DOS date-and-time values as decimal (empty
// for zero), CRC "n/a" for a file that holds no rom. An F or A record may end with two
// more fields, the file's status-change time (nanoseconds) and inode, both decimal:
// records written before they were kept lack them and are read all the same.
//
// Names are bytes and UTF-8 itself holds 0xA4 ("ä" is C3 A4), and comments may hold
// line breaks, so every text is escaped: "%" as "%25", 0xA4 as "%A4", CR as "%0D", LF
// as "%0A". A text without those bytes is written as it is.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FlatHash.h"

namespace qm {

// Kinds of file, as the files database numbers them.
enum : int { kCacheKindFile = 0, kCacheKindFolder = 1, kCacheKindZip = 2 };

// One record of a cache file, decoded.
struct TCacheRecord {
    int kind = kCacheKindZip;
    std::string fileName;   // last component of the file (a folder without "/", a zip with ".zip")
    std::string romName;    // as stored in the file; empty for a file without roms
    int64_t fileSize = -1;
    int32_t fileDate = 0;   // DOS date-and-time; 0 unknown
    std::string crc;        // lower case; "n/a" for a file without roms
    std::string extension;  // suggested by the plug-in
    int64_t romSize = -1;
    int32_t romDate = 0;
    std::string errorText;
    std::string comment;
    int64_t fileChangeTime = 0;  // plain file or zip; 0 with the inode when not recorded
    uint64_t fileInode = 0;
    // The line is exactly what FormatRecord makes of the record (numbers without
    // leading zeros, escapes in upper case, the CRC in lower case, a plain name): a
    // record read back from such lines is written out as the very same text.
    bool canonical = false;
};

// The fields of one record as views, without copies: what the writer formats and the
// reader decodes, passed whole.
struct TCacheRecordView {
    int kind = kCacheKindZip;
    std::string_view fileName, romName;
    int64_t fileSize = -1;
    int32_t fileDate = 0;
    std::string_view crc, extension;
    int64_t romSize = -1;
    int32_t romDate = 0;
    std::string_view errorText, comment;
    int64_t fileChangeTime = 0;
    uint64_t fileInode = 0;

    TCacheRecordView() = default;
    TCacheRecordView(const TCacheRecord& r)
        : kind(r.kind), fileName(r.fileName), romName(r.romName), fileSize(r.fileSize), fileDate(r.fileDate),
          crc(r.crc), extension(r.extension), romSize(r.romSize), romDate(r.romDate), errorText(r.errorText),
          comment(r.comment), fileChangeTime(r.fileChangeTime), fileInode(r.fileInode) {}
};

// A fingerprint of the records of a cache text, as the writer lays them out: two caches
// of equal fingerprints and equal headers are the same text but for their save time.
// Each record is hashed on its own and the hashes are folded in order, so the records
// of a large cache can be hashed side by side and folded after.
class TCacheDigest {
public:
    // One record, the fields of its kind that a record line holds.
    void Add(const TCacheRecordView& record) { Fold(Of(record)); }
    void Add(const TCacheRecord& record);
    // The hash of one record alone, and its adding to a fingerprint: Add in two steps.
    static TCacheDigest Of(const TCacheRecordView& record) {
        TCacheDigest one;
        one.Record(record);
        return one;
    }
    void Fold(const TCacheDigest& record) {
        Word(record.a_);
        Word(record.b_);
    }
    bool operator==(const TCacheDigest&) const = default;

private:
    void Record(const TCacheRecordView& record);
    // Two lanes of different mixing: texts that collide in one rarely do in both.
    void Word(uint64_t word) {
        a_ = (a_ ^ word) * kGoldenRatio64;
        a_ ^= a_ >> 32;
        b_ = (b_ + word) * 0xD6E8FEB86659FD93ull;
        b_ = (b_ << 27) | (b_ >> 37);
    }
    // Whole words of the text, then its last bytes with its length in the top byte.
    void Text(std::string_view text) {
        const char* p = text.data();
        size_t left = text.size();
        for (; left >= 8; p += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            Word(word);
        }
        // The last bytes read as two overlapping halves (or three bytes of a short one).
        uint64_t word = static_cast<uint64_t>(text.size()) << 56;
        if (left >= 4) {
            uint32_t low, high;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + left - 4, 4);
            word ^= low | static_cast<uint64_t>(high) << 24;
        } else if (left > 0) {
            const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
            word ^= byte(0) | byte(left / 2) << 8 | byte(left - 1) << 16;
        }
        Word(word);
    }
    uint64_t a_ = kGoldenRatio64, b_ = 0xC2B2AE3D27D4EB4Full;
};

// The line format of records.
class TCacheCodec {
public:
    // The escaping of texts in header lines and record fields, and its inverse. Only
    // "%25", "%A4", "%0D" and "%0A" (hex digits in either case) are decoded; any other
    // "%" stays as it is.
    static void AppendEscaped(std::string& out, std::string_view text);
    static std::string Escape(std::string_view text);
    static std::string Unescape(std::string_view text);
    // UnescapeInto says whether text is spelled as AppendEscaped spells it.
    static bool UnescapeInto(std::string_view text, std::string& out);

    // The name a record gives its file: the last component, a trailing "/" removed.
    static std::string_view RecordName(std::string_view fileName);

    // The record line of a record (without line end); empty for an unknown kind.
    static std::string FormatRecord(const TCacheRecord& record);
    // Appends the record line (without line end) to line; false, adding nothing, for an
    // unknown kind. The file name is written as it is given.
    static bool AppendRecordLine(std::string& line, const TCacheRecordView& record);
    // The most bytes AppendRecordLine can add for record: every text byte escaped, every
    // number at its widest.
    static size_t RecordLineBound(const TCacheRecordView& record);

    // Decodes a record line. False, with the reason in problem, for a line that is not a
    // whole record of its kind (wrong number of fields, a number that does not convert);
    // the file name is still filled when the line gives one.
    static bool ParseRecord(std::string_view line, TCacheRecord& record, std::string& problem);
    // The same into views of the line or of arena, which must have room for line.size()
    // more bytes (so that the views stay valid); canonical tells whether the writer
    // would give this very line back. For the reader of a large cache, which makes the
    // reason of a refusal with ParseRecord.
    static bool ParseView(std::string_view line, TCacheRecordView& record, bool& canonical, std::string& arena);
};

// Splits a loaded cache text into lines and decodes its records one by one, for the
// reader of a rom path.
class TCacheReader {
public:
    // text must outlive the reader.
    explicit TCacheReader(std::string_view text);

    int LineCount() const { return static_cast<int>(lines_.size()); }
    std::string_view Line(int index) const { return lines_.at(static_cast<size_t>(index)); }
    // TCacheCodec::ParseRecord of line index.
    bool Record(int index, TCacheRecord& record, std::string& problem) const;

private:
    std::vector<std::string_view> lines_;
};

}  // namespace qm
