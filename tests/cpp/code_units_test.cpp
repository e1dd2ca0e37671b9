// The conversions between Python's code units and the planners' bytes: the
// one-byte form of wide text, and the strict UTF-8 reading and decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "code_units.hpp"

namespace {

using cloakweave::decode_utf8;
using cloakweave::narrow_to_bytes;
using cloakweave::summarize_utf8;

// Starts from '?' bytes, which no expected text here contains, so a position that narrow_to_bytes
// leaves unwritten makes the comparison fail.
template <class Unit>
std::string narrowed(const std::vector<Unit>& units, bool& encodable) {
    std::string out(units.size(), '?');
    encodable = narrow_to_bytes(out.data(), units.data(), units.size());
    return out;
}

// Each size leaves a remainder of 1 when divided by three, so the step of three reaches both the
// first and the last unit: with 7 units the odd one sits at 0, 3 and 6. A new size should keep
// that remainder, or its last position goes untested.
template <class Unit>
void check_narrowing() {
    // Long enough for the vector loop and its tail; the odd unit sits in either.
    for (std::size_t size : {1U, 7U, 31U, 64U, 100U}) {
        for (std::size_t at = 0; at < size; at += 3) {
            // The values stand on both sides of the limits: 0x7F and 0x80 for ASCII, 0xFF and
            // 0x100 for one byte, 0xD7FF and 0xE000 around the surrogates. All fit in 16 bits, so
            // the cast to Unit loses nothing.
            for (const std::uint32_t unit :
                 {0x00U, 0x41U, 0x7FU, 0x80U, 0xFFU, 0x100U, 0x7FFU, 0xD7FFU, 0xE000U, 0xFFFFU}) {
                std::vector<Unit> units(size, static_cast<Unit>('a'));
                units[at] = static_cast<Unit>(unit);
                bool encodable = false;
                const std::string out = narrowed(units, encodable);
                std::string expected(size, 'a');
                // A unit past ASCII becomes the marker 0x80, not its low byte: 0x41 stays 'A',
                // while 0x100 gives 0x80 and not 0x00.
                expected[at] = static_cast<char>(unit < 0x80 ? unit : 0x80);
                ASSERT_TRUE(encodable) << unit << " at " << at << " of " << size;
                ASSERT_EQ(out, expected) << unit << " at " << at << " of " << size;
            }
            for (const std::uint32_t surrogate : {0xD800U, 0xDBFFU, 0xDC00U, 0xDFFFU}) {
                std::vector<Unit> units(size, static_cast<Unit>('a'));
                units[at] = static_cast<Unit>(surrogate);
                bool encodable = true;
                narrowed(units, encodable);
                ASSERT_FALSE(encodable) << surrogate << " at " << at << " of " << size;
            }
        }
    }
}

TEST(Narrowing, KeepsAsciiAndMarksTheRest) {
    check_narrowing<std::uint16_t>();
    check_narrowing<std::uint32_t>();
    // Characters past 0xFFFF need 32-bit units, so they stay out of the shared check. Each still
    // gives a single marker: four units, four bytes.
    const std::vector<std::uint32_t> astral = {0x10000U, 0x1F600U, 0x10FFFFU, 'x'};
    bool encodable = false;
    EXPECT_EQ(narrowed(astral, encodable), "\x80\x80\x80x");
    EXPECT_TRUE(encodable);
}

// Encodes without checking, so callers must pass neither surrogates nor values past 0x10FFFF. The
// lead byte carries the top bits and each later byte six more: 0x3042 gives 0xE0|3, 0x80|1,
// 0x80|2, that is E3 81 82.
std::string utf8_of(std::uint32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

TEST(Utf8, EveryCodePointRoundTrips) {
    // Each character between runs of ASCII long enough for the word-wise skip.
    const std::string ascii(40, 'a');
    for (std::uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        // Surrogates have no well-formed UTF-8; the ill-formed table below covers them.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            continue;
        }
        const std::string text = ascii + utf8_of(code_point) + ascii;
        const auto summary = summarize_utf8(text);
        ASSERT_TRUE(summary.valid) << code_point;
        ASSERT_EQ(summary.characters, 81U) << code_point;
        // Pure ASCII reports 0 as its largest character, not 'a'. Otherwise the middle character
        // is above both runs and is the maximum itself.
        ASSERT_EQ(summary.max_character, code_point < 0x80 ? 0 : code_point);
        std::vector<std::uint32_t> decoded(81);
        // The result points just past the last unit written, so this also checks the count: 40 + 1
        // + 40 = 81, however many bytes the middle character takes.
        ASSERT_EQ(decode_utf8(decoded.data(), text), decoded.data() + 81);
        ASSERT_EQ(decoded[40], code_point);
        ASSERT_EQ(decoded[80], 'a');
    }
}

TEST(Utf8, NarrowUnitsHoldWhatFits) {
    const std::string text = "x\xC3\xA9y" + utf8_of(0x3042) + utf8_of(0xFFFD);
    std::vector<std::uint8_t> ucs1(3);
    EXPECT_EQ(decode_utf8(ucs1.data(), "x\xC3\xA9y"), ucs1.data() + 3);
    EXPECT_EQ(ucs1, (std::vector<std::uint8_t>{'x', 0xE9, 'y'}));
    std::vector<std::uint16_t> ucs2(5);
    EXPECT_EQ(decode_utf8(ucs2.data(), text), ucs2.data() + 5);
    EXPECT_EQ(ucs2, (std::vector<std::uint16_t>{'x', 0xE9, 'y', 0x3042, 0xFFFD}));
    EXPECT_EQ(summarize_utf8(text).max_character, 0xFFFDU);
    EXPECT_EQ(summarize_utf8("").characters, 0U);
    EXPECT_TRUE(summarize_utf8("").valid);
}

TEST(Utf8, IllFormedSequencesAreInvalid) {
    // The boundaries of the Unicode standard's table of well-formed sequences.
    const std::string ill_formed[] = {
        "\x80", "\xBF", "\xC0\x80", "\xC1\xBF",            // lone continuation, overlong pair
        "\xE0\x80\x80", "\xE0\x9F\xBF",                     // overlong triple
        "\xED\xA0\x80", "\xED\xBF\xBF",                     // surrogates
        "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",             // overlong quadruple
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",     // past U+10FFFF
        "\xC3", "\xE3\x81", "\xF0\x9F\x98",                 // cut short by the end
        "\xC3x", "\xE3\x81x", "\xF0\x9F\x98x", "\xE3x\x81", // cut short by ASCII
    };
    for (const std::string& bad : ill_formed) {
        // The same bytes are tried alone, between ASCII, and after a long ASCII run. With "def"
        // behind it, a sequence cut short by the end becomes one cut short by a letter.
        for (const std::string& text : {bad, "abc" + bad + "def", std::string(70, 'z') + bad}) {
            EXPECT_FALSE(summarize_utf8(text).valid) << testing::PrintToString(text);
        }
    }
    // These sit right beside the rejected ones: F4 8F BF BF is U+10FFFF and passes, while F4 90 80
    // 80 above is one further and fails.
    const std::string well_formed[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                       "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    for (const std::string& good : well_formed) {
        EXPECT_TRUE(summarize_utf8(good).valid) << testing::PrintToString(good);
    }
}

}  // namespace
