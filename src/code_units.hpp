// Conversions between the code units of Python text and the bytes that the
// planners read.
//
// A planner reads a text as bytes and treats no byte of 0x80 or above as
// special; its edits start and end next to ASCII bytes and insert only ASCII.
// So it plans the same edits, at the positions of the characters, on any
// one-byte form of a text that keeps ASCII as it is and gives each other
// character one byte of 0x80 or above: the 1-byte code units of a Python str
// as they are, or the form that narrow_to_bytes makes of wider units. On
// UTF-8 bytes it plans at byte positions, and every run of bytes between two
// edits is whole characters, which decode_utf8 can decode on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cloakweave {

// Writes the one-byte form of `count` code units of a Python str of 2- or
// 4-byte units to `out`: an ASCII character as itself, any other as 0x80.
// Returns false, with `out` unspecified, when the units hold a surrogate
// (U+D800 to U+DFFF), which has no UTF-8 encoding.
bool narrow_to_bytes(char* out, const std::uint16_t* units, std::size_t count) noexcept;
bool narrow_to_bytes(char* out, const std::uint32_t* units, std::size_t count) noexcept;

// What one read of a text as UTF-8 finds.
struct Utf8Summary {
    // Strict UTF-8, as Python decodes it: no overlong form, no surrogate, no
    // value past U+10FFFF, no sequence cut short.
    bool valid;
    // When valid: the number of characters, and the largest non-ASCII one
    // (0 when all are ASCII), which decide the size and kind of the str.
    std::size_t characters;
    std::uint32_t max_character;
};

Utf8Summary summarize_utf8(std::string_view bytes) noexcept;

// Decodes `bytes`, valid UTF-8 whose characters all fit in the unit, to
// `out` (room for one unit per character); returns the end of what it wrote.
std::uint8_t* decode_utf8(std::uint8_t* out, std::string_view bytes) noexcept;
std::uint16_t* decode_utf8(std::uint16_t* out, std::string_view bytes) noexcept;
std::uint32_t* decode_utf8(std::uint32_t* out, std::string_view bytes) noexcept;

}  // namespace cloakweave
