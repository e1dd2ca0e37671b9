// Every implementation of the substring search, plain and copying, against
// memmem, reached through the search source, which this test compiles as part
// of itself.
#include "find_literal.cpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Search = std::function<std::size_t(std::string_view, std::string_view)>;
using CopySearch = std::function<std::size_t(char*, std::string_view, std::string_view)>;

// A copying search as a plain one that also checks what it copied: the text
// up to the match, or all of it when there is none.
Search checking_copy(CopySearch copy) {
    return [copy](std::string_view haystack, std::string_view needle) {
        std::string out(haystack.size(), '\xff');
        const std::size_t pos = copy(out.data(), haystack, needle);
        const std::size_t copied = pos == std::string_view::npos ? haystack.size() : pos;
        EXPECT_EQ(std::string_view(out).substr(0, copied), haystack.substr(0, copied));
        return pos;
    };
}

struct Implementation {
    const char* name;
    Search search;
    std::size_t min_positions;  // texts need at least this many candidate positions
};

std::vector<Implementation> implementations() {
    std::vector<Implementation> all = {
        {"find_literal", cloakweave::find_literal, 0},
        {"copy_until_literal", checking_copy(cloakweave::copy_until_literal), 0},
        {"bytes", cloakweave::find_by_bytes, 0},
    };
#ifdef CLOAKWEAVE_HAVE_VECTOR_SEARCH
    if (__builtin_cpu_supports("avx2")) {
        all.push_back({"avx2", cloakweave::find_with_avx2, cloakweave::Avx2::width});
        all.push_back({"avx2 copy", checking_copy(cloakweave::copy_with_avx2),
                       cloakweave::Avx2::width});
    }
    if (__builtin_cpu_supports("avx512bw")) {
        all.push_back({"avx512", cloakweave::find_with_avx512, cloakweave::Avx512::width});
        all.push_back({"avx512 copy", checking_copy(cloakweave::copy_with_avx512),
                       cloakweave::Avx512::width});
    }
#endif
    return all;
}

std::size_t memmem_position(const std::string& haystack, const std::string& needle) {
    const void* hit = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data())
               : std::string::npos;
}

// Haystacks from a small alphabet with runs of the needle's first and last
// bytes make candidates dense, which drives the vector searches to their
// fallback; long clean stretches keep them on their fast path.
TEST(Search, EveryImplementationAgreesWithMemmem) {
    std::mt19937_64 g(7);
    const std::string needles[] = {"SELECT *", "WHERE ", "SET ", ") VALUES (", "ab", "aa",
                                   "SELECT AVG(price) FROM products"};
    for (const Implementation& implementation : implementations()) {
        for (const std::string& needle : needles) {
            for (int round = 0; round < 300; ++round) {
                const std::size_t size = g() % 3 == 0 ? g() % 300 : g() % 20'000;
                std::string haystack;
                while (haystack.size() < size) {
                    switch (g() % 5) {
                        case 0: haystack += needle.substr(0, g() % needle.size()); break;
                        case 1: haystack.append(g() % 70, needle.front()); break;
                        case 2: haystack += std::string(1, needle.front()) + needle.back(); break;
                        case 3: haystack.append(g() % 500, 'x'); break;
                        default: haystack += "xyz"[g() % 3]; break;
                    }
                }
                if (g() % 2) {
                    haystack.insert(g() % (haystack.size() + 1), needle);
                }
                if (haystack.size() < needle.size() + implementation.min_positions) {
                    continue;
                }
                ASSERT_EQ(implementation.search(haystack, needle),
                          memmem_position(haystack, needle))
                    << implementation.name << ": " << needle << " in a text of "
                    << haystack.size();
            }
        }
    }
}

TEST(Search, MatchAtEveryPositionOfTheLastWindows) {
    // The vector searches end with a window moved back over positions they
    // already checked; a match in any position must still be the first found.
    for (const Implementation& implementation : implementations()) {
        for (std::size_t size = 64 + 8; size < 700; size += 37) {
            for (std::size_t at = 0; at + 8 <= size; ++at) {
                std::string haystack(size, 'x');
                haystack.replace(at, 8, "SELECT *");
                ASSERT_EQ(implementation.search(haystack, "SELECT *"), at)
                    << implementation.name << " at " << at << " of " << size;
            }
        }
    }
}

TEST(Search, EdgeCases) {
    using cloakweave::find_literal;
    EXPECT_EQ(find_literal("", ""), 0u);
    EXPECT_EQ(find_literal("abc", ""), 0u);
    EXPECT_EQ(find_literal("", "a"), std::string_view::npos);
    EXPECT_EQ(find_literal("xxaxx", "a"), 2u);
    EXPECT_EQ(find_literal("ab", "abc"), std::string_view::npos);
    const std::string nul_text("a\0b\0c", 5);
    EXPECT_EQ(find_literal(nul_text, std::string_view("\0c", 2)), 3u);
}

}  // namespace
