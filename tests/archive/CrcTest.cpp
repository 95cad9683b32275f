#include <gtest/gtest.h>

#include "archive/Crc.h"

namespace qm {
namespace {

// Each text parses to a value or is kept, formats back to itself, and lowers and
// complements as the catalogue and the files database rely on.
TEST(Crc, ParseFormatLowerComplement) {
    struct {
        std::string text;
        bool value;  // read as a value, not kept
        std::string lower, complement;
    } cases[] = {
        {"0a1b2c3d", true, "0a1b2c3d", "f5e4d3c2"},   {"0A1B2C3D", true, "0a1b2c3d", "f5e4d3c2"},
        {"12345678", true, "12345678", "edcba987"},   {"0a1B2c3d", false, "0a1b2c3d", "f5e4d3c2"},
        {"", false, "", ""},                          {"        ", false, "        ", ""},
        {"n/a", false, "n/a", ""},                    {"abc", false, "abc", "fffff543"},
        {"123456789", false, "123456789", "123456789"}, {"0x123456", false, "0x123456", "0x123456"},
        {"1234567g", false, "1234567g", "1234567g"},
    };
    for (const auto& c : cases) {
        const TCrc crc = TCrc::Parse(c.text);
        EXPECT_EQ(crc.HasValue(), c.value) << c.text;
        EXPECT_EQ(crc.Text(), c.text);
        EXPECT_EQ(crc.Lower().Text(), c.lower) << c.text;
        EXPECT_EQ(crc.Complement().Text(), c.complement) << c.text;
        if (c.value) EXPECT_EQ(crc.Complement().Complement().Text(), c.lower) << c.text;
        // Lookups compare values: the text in either case is the same CRC, and equal
        // CRCs hash alike.
        EXPECT_TRUE(crc.SameAs(c.lower)) << c.text;
        EXPECT_TRUE(crc.Lower().SameAs(c.text)) << c.text;
        EXPECT_EQ(crc.Lower(), TCrc::Parse(c.lower)) << c.text;
        EXPECT_EQ(TCrcHash()(crc.Lower()), TCrcHash()(TCrc::Parse(c.lower))) << c.text;
        EXPECT_FALSE(crc.SameAs(c.text + "0")) << c.text;
    }
}

TEST(Crc, ValueParsers) {
    uint32_t value = 0;
    EXPECT_TRUE(TCrc::ParseValue("DEADbeef", value));
    EXPECT_EQ(value, 0xdeadbeefu);
    EXPECT_FALSE(TCrc::ParseLowerValue("DEADBEEF", value));
    EXPECT_TRUE(TCrc::ParseLowerValue("0badf00d", value));
    EXPECT_EQ(value, 0x0badf00du);
    for (const char* bad : {"", "abc", "123456789", " 1234567", "1234567-", "1234567\xff"}) {
        EXPECT_FALSE(TCrc::ParseValue(bad, value)) << bad;
        EXPECT_FALSE(TCrc::ParseLowerValue(bad, value)) << bad;
    }
    EXPECT_EQ(TCrc::Format(0x0a1b2c3du), "0a1b2c3d");
    EXPECT_EQ(TCrc::Format(0x0a1b2c3du, true), "0A1B2C3D");
}

}  // namespace
}  // namespace qm
