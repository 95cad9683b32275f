/*
 * Derives a lower-case form and a complement of a CRC, working from the value when it has one and
 * from the kept text otherwise.
 */
#include "archive/Crc.h"

#include "archive/stringsTools.h"
#include "platform/Text.h"

namespace qm {

TCrc TCrc::Lower() const {
    if (hasValue_) return TCrc(value_);
    return Parse(LowerCase(text_));
}

TCrc TCrc::Complement() const {
    if (hasValue_) return TCrc(~value_);
    if (text_.empty() || text_ == "        ") return {};
    const std::string upper = UpperCase(text_);
    // Stored data may hold the untranslated text whatever the user's language.
    if (upper == "N/A" || upper == UpperCase(_("N/A"))) return {};
    uint32_t value = 0;
    uint8_t letters = 0;
    // A shorter run of digits counts as well: "1a2" gives ~0x1a2, 0xfffffe5d.
    if (ReadDigits(text_, value, letters)) return TCrc(~value);
    return *this;
}

bool TCrc::SameKept(std::string_view text) const { return SameText(text, text_); }

}  // namespace qm
