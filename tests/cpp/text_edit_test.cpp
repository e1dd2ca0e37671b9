// The substring search and the block-wise copy behind the padding functions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "text_edit.hpp"

namespace {

std::size_t memmem_position(const std::string& haystack, const std::string& needle) {
    const void* hit = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data())
               : std::string::npos;
}

// Haystacks from a small alphabet with runs of the needle's first and last
// bytes make candidates dense, which drives the search to its fallback.
TEST(FindLiteral, AgreesWithMemmem) {
    std::mt19937_64 g(7);
    const std::string needles[] = {"SELECT *", "WHERE ", "SET ", ") VALUES (", "ab", "aa",
                                   "SELECT AVG(price) FROM products"};
    for (const std::string& needle : needles) {
        for (int round = 0; round < 400; ++round) {
            const std::size_t size = g() % 3 == 0 ? g() % 100 : g() % 20'000;
            std::string haystack;
            while (haystack.size() < size) {
                switch (g() % 4) {
                    case 0: haystack += needle.substr(0, g() % needle.size()); break;
                    case 1: haystack.append(g() % 70, needle.front()); break;
                    case 2: haystack += std::string(1, needle.front()) + needle.back(); break;
                    default: haystack += "xyz"[g() % 3]; break;
                }
            }
            if (g() % 2) {
                haystack.insert(g() % (haystack.size() + 1), needle);
            }
            ASSERT_EQ(cloakweave::find_literal(haystack, needle), memmem_position(haystack, needle))
                << needle << " in a text of " << haystack.size();
        }
    }
}

TEST(FindLiteral, EdgeCases) {
    using cloakweave::find_literal;
    EXPECT_EQ(find_literal("", ""), 0u);
    EXPECT_EQ(find_literal("abc", ""), 0u);
    EXPECT_EQ(find_literal("", "a"), std::string_view::npos);
    EXPECT_EQ(find_literal("ab", "abc"), std::string_view::npos);
    const std::string nul_text("a\0b\0c", 5);
    EXPECT_EQ(find_literal(nul_text, std::string_view("\0c", 2)), 3u);
    // A match that ends on the last byte of a long text.
    const std::string tail = std::string(1000, 'x') + "WHERE ";
    EXPECT_EQ(find_literal(tail, "WHERE "), 1000u);
}

TEST(ReplaceFirst, EveryPositionAroundBlockBoundaries) {
    const std::string target = "AVG(salary) as avg_salary";
    const std::string replacement = "<" + target + ">";
    constexpr std::size_t block = 64 * 1024;
    for (std::size_t at = block - 40; at <= block + 40; ++at) {
        const std::string text = std::string(at, 'x') + target + "yy" + target;
        const std::string expected = std::string(at, 'x') + replacement + "yy" + target;
        ASSERT_EQ(cloakweave::replace_first(text, target, replacement), expected) << at;
    }
    const std::string absent(3 * block + 5, 'x');
    EXPECT_EQ(cloakweave::replace_first(absent, target, replacement), absent);
}

}  // namespace
