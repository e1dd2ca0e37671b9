/*
 * Checks, measures and decodes UTF-8, and folds wide code units to one byte each. Reading and
 * decoding walk the text in the same way: a run of ASCII is taken in bulk, then one longer
 * character, until the end. summarize_utf8 has to come first, since decode_utf8 checks nothing and
 * relies on its verdict, and its character count and maximum tell how large and how wide the
 * output must be. No state is kept between calls.
 */
#include "code_units.hpp"

#include <algorithm>
#include <cstring>

namespace cloakweave {
namespace {

// Written as one pass without branches, which the compiler turns into vector
// code: ASCII stays, every other unit becomes 0x80.
template <class Unit>
bool narrow(char* __restrict out, const Unit* __restrict units, std::size_t count) noexcept {
    Unit surrogates = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Unit unit = units[i];
        // Unsigned wrap-around lets one comparison test both ends of the range: 0xD800 becomes 0
        // and 0xDFFF becomes 0x7FF, while 0xE000 becomes 0x800 and 0xD7FF wraps to the unit's
        // largest value.
        const Unit past_first_surrogate = static_cast<Unit>(unit - 0xD800U);
        surrogates |= static_cast<Unit>(past_first_surrogate < 0x800U ? 1U : 0U);
        out[i] = static_cast<char>(unit < 0x80U ? unit : 0x80U);
    }
    return surrogates == 0;
}

using Byte = unsigned char;

// The length of the run of ASCII bytes that starts at `p`.
std::size_t ascii_run(const Byte* p, const Byte* end) noexcept {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    const Byte* start = p;
    while (end - p >= 32) {
        std::uint64_t words[4];
        // memcpy, because p may have any alignment.
        std::memcpy(words, p, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & high_bits) != 0) {
            break;
        }
        p += 32;
    }
    // Finds the exact end of the run, within a block that held a high bit or in a tail shorter
    // than 32 bytes.
    while (p != end && *p < 0x80) {
        ++p;
    }
    return static_cast<std::size_t>(p - start);
}

// One character of more than one byte, as the Unicode standard's table of
// well-formed byte sequences allows it.
struct Sequence {
    std::size_t length;  // 0 when the bytes at `p` are no well-formed sequence
    std::uint32_t code_point;
};

// Needs p != end, as the lead byte is read unchecked. E2 82 AC starts from 2, grows to 0x82 and
// ends as U+20AC.
Sequence sequence_at(const Byte* p, const Byte* end) noexcept {
    const Byte lead = *p;
    std::size_t length = 0;
    Byte second_low = 0x80;
    Byte second_high = 0xBF;
    std::uint32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0FU;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        second_high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07U;
        second_low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        second_high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return {0, 0};
    }
    // The length test comes first, so p[1] is read only when it exists.
    if (static_cast<std::size_t>(end - p) < length || p[1] < second_low || p[1] > second_high) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0U) != 0x80U) {
            return {0, 0};
        }
        code_point = (code_point << 6) | (p[i] & 0x3FU);
    }
    return {length, code_point};
}

// Needs valid input: a sequence of length 0 would leave p where it is, and the loop would not end.
template <class Unit>
Unit* decode(Unit* out, std::string_view bytes) noexcept {
    const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    while (p != end) {
        const std::size_t ascii = ascii_run(p, end);
        out = std::copy(p, p + ascii, out);
        p += ascii;
        if (p != end) {
            const Sequence sequence = sequence_at(p, end);
            *out++ = static_cast<Unit>(sequence.code_point);
            p += sequence.length;
        }
    }
    return out;
}

}  // namespace

bool narrow_to_bytes(char* out, const std::uint16_t* units, std::size_t count) noexcept {
    return narrow(out, units, count);
}

bool narrow_to_bytes(char* out, const std::uint32_t* units, std::size_t count) noexcept {
    return narrow(out, units, count);
}

Utf8Summary summarize_utf8(std::string_view bytes) noexcept {
    const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    Utf8Summary summary{true, 0, 0};
    while (p != end) {
        const std::size_t ascii = ascii_run(p, end);
        summary.characters += ascii;
        p += ascii;
        if (p != end) {
            const Sequence sequence = sequence_at(p, end);
            if (sequence.length == 0) {
                // Drops the partial counts, so an invalid text reports zeros.
                return {false, 0, 0};
            }
            ++summary.characters;
            summary.max_character = std::max(summary.max_character, sequence.code_point);
            p += sequence.length;
        }
    }
    return summary;
}

std::uint8_t* decode_utf8(std::uint8_t* out, std::string_view bytes) noexcept {
    return decode(out, bytes);
}

std::uint16_t* decode_utf8(std::uint16_t* out, std::string_view bytes) noexcept {
    return decode(out, bytes);
}

std::uint32_t* decode_utf8(std::uint32_t* out, std::string_view bytes) noexcept {
    return decode(out, bytes);
}

}  // namespace cloakweave
