// The reading of bytes arguments as UTF-8, on arbitrary bytes. Bytes found
// valid decode, into every width of code unit that holds them, to characters
// whose UTF-8 encoding is those bytes again, and whose largest and number the
// reading reported; their one-byte form keeps ASCII and marks the rest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "code_units.hpp"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::string encoded(const std::vector<std::uint32_t>& code_points) {
    std::string out;
    for (const std::uint32_t c : code_points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

// Decodes into units of type Unit and checks them against the 4-byte decoding.
template <class Unit>
void require_same_decoding(std::string_view bytes, const std::vector<std::uint32_t>& wide) {
    std::vector<Unit> units(wide.size());
    require(cloakweave::decode_utf8(units.data(), bytes) == units.data() + units.size());
    require(std::equal(units.begin(), units.end(), wide.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cloakweave::Utf8Summary summary = cloakweave::summarize_utf8(bytes);
    if (!summary.valid) {
        return 0;
    }
    std::vector<std::uint32_t> wide(summary.characters);
    require(cloakweave::decode_utf8(wide.data(), bytes) == wide.data() + wide.size());
    require(encoded(wide) == bytes);
    std::uint32_t max_character = 0;
    for (const std::uint32_t c : wide) {
        require(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
        max_character = std::max(max_character, c < 0x80 ? 0 : c);
    }
    require(max_character == summary.max_character);
    if (max_character <= 0xFFFF) {
        require_same_decoding<std::uint16_t>(bytes, wide);
    }
    if (max_character <= 0xFF) {
        require_same_decoding<std::uint8_t>(bytes, wide);
    }
    std::string form(wide.size(), '?');
    require(cloakweave::narrow_to_bytes(form.data(), wide.data(), wide.size()));
    for (std::size_t i = 0; i < wide.size(); ++i) {
        require(form[i] == static_cast<char>(wide[i] < 0x80 ? wide[i] : 0x80));
    }
    return 0;
}
