#pragma once

// A rom's CRC as the catalogue, the files database, the cache and the fix hold it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/FlatHash.h"

namespace qm {

// The 32-bit value of eight hexadecimal digits, or, for the rare signature that is not
// that (a blank, "n/a", a longer digest, mixed-case digits), the text kept as given. A
// value remembers whether its letters were capitals, so that it formats back to the very
// text it was parsed from.
class TCrc {
public:
    TCrc() = default;  // the empty text: no CRC
    explicit TCrc(uint32_t value, bool upper = false) : value_(value), hasValue_(true), upper_(upper) {}

    // Eight hexadecimal digits whose letters are all of one case make a value; any other
    // text is kept.
    static TCrc Parse(std::string_view text);
    // The value of eight hexadecimal digits of either case; false for any other text.
    static bool ParseValue(std::string_view text, uint32_t& value) {
        uint8_t letters;
        return text.size() == 8 && ReadDigits(text, value, letters);
    }
    // As ParseValue, but only lower-case letters: a text in capitals is not the value's
    // own text.
    static bool ParseLowerValue(std::string_view text, uint32_t& value) {
        uint8_t letters;
        return text.size() == 8 && ReadDigits(text, value, letters) && (letters & kCapital) == 0;
    }
    // The eight digits of value, in lower case unless upper.
    static void Format(uint32_t value, char (&out)[8], bool upper = false);
    static std::string Format(uint32_t value, bool upper = false);

    bool HasValue() const { return hasValue_; }
    uint32_t Value() const { return value_; }
    bool Empty() const { return !hasValue_ && text_.empty(); }
    // The value's digits, or the kept text.
    std::string Text() const;
    // The kept text (empty for a value).
    const std::string& KeptText() const { return text_; }

    // The same CRC in lower case; kept mixed-case digits become a value.
    TCrc Lower() const;
    // The CRC a bad dump of this one is listed under: the value's complement in lower
    // case. A kept text of up to eight digits is complemented as their value; no CRC
    // (empty, blank, "n/a") has none; any other text is its own complement.
    TCrc Complement() const;

    // Whether text is this CRC, case ignored: eight digits of the value, or the kept text.
    bool SameAs(std::string_view text) const {
        uint32_t value;
        return hasValue_ ? ParseValue(text, value) && value == value_ : SameKept(text);
    }

    bool operator==(const TCrc& other) const = default;
    // A hash for unordered containers, alike for CRCs operator== calls equal.
    uint64_t Hash() const { return hasValue_ ? HashWord(value_) : ~FoldedHash(text_); }

private:
    static constexpr uint8_t kCapital = 0x10, kSmall = 0x20;
    // The value of text when it is one to eight hexadecimal digits; letters tells which
    // cases its letters were in (kCapital, kSmall).
    static bool ReadDigits(std::string_view text, uint32_t& value, uint8_t& letters);
    bool SameKept(std::string_view text) const;

    uint32_t value_ = 0;
    bool hasValue_ = false;
    bool upper_ = false;
    std::string text_;
};

struct TCrcHash {
    size_t operator()(const TCrc& crc) const noexcept { return static_cast<size_t>(crc.Hash()); }
};

namespace crc_detail {

// A digit's value; 0x10 marks a capital letter, 0x20 a small one, 0xff no digit.
inline constexpr auto kDigits = [] {
    std::array<uint8_t, 256> digits{};
    digits.fill(0xff);
    for (int c = '0'; c <= '9'; ++c) digits[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) digits[c] = static_cast<uint8_t>(0x20 | (c - 'a' + 10));
    for (int c = 'A'; c <= 'F'; ++c) digits[c] = static_cast<uint8_t>(0x10 | (c - 'A' + 10));
    return digits;
}();

}  // namespace crc_detail

inline bool TCrc::ReadDigits(std::string_view text, uint32_t& value, uint8_t& letters) {
    // Read for every rom a datafile lists and every rom file a load adds: one table
    // look-up a digit and one test of them all at the end.
    if (text.empty() || text.size() > 8) return false;
    uint32_t result = 0;
    uint8_t seen = 0;
    for (const char c : text) {
        const uint8_t digit = crc_detail::kDigits[static_cast<unsigned char>(c)];
        seen |= digit;
        result = (result << 4) | (digit & 15u);
    }
    if ((seen & 0x80) != 0) return false;
    value = result;
    letters = seen & (kCapital | kSmall);
    return true;
}

inline TCrc TCrc::Parse(std::string_view text) {
    uint32_t value = 0;
    uint8_t letters = 0;
    if (text.size() == 8 && ReadDigits(text, value, letters) && letters != (kCapital | kSmall))
        return TCrc(value, letters == kCapital);
    TCrc kept;
    kept.text_ = text;
    return kept;
}

inline void TCrc::Format(uint32_t value, char (&out)[8], bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int i = 7; i >= 0; --i, value >>= 4) out[i] = digits[value & 15];
}

inline std::string TCrc::Format(uint32_t value, bool upper) {
    char text[8];
    Format(value, text, upper);
    return std::string(text, 8);
}

inline std::string TCrc::Text() const { return hasValue_ ? Format(value_, upper_) : text_; }

}  // namespace qm
