// Every path of the text scan (plain, and vector widths the machine has)
// against memmem and a plain line-break search, reached through the scan
// source, which this test compiles as part of itself.
#include "text_scan.cpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using cloakweave::LineBreak;
using cloakweave::Literal;

template <class Pattern>
using Search = std::function<std::size_t(std::string_view, const Pattern&)>;

// One way to search for each pattern, and how much longer than the pattern a
// text must be for it.
struct Path {
    std::string name;
    Search<Literal> literal;
    Search<LineBreak> line_break;
    std::size_t min_size;
};

std::vector<Path> paths() {
    std::vector<Path> all = {
        {"entry points",
         [](std::string_view t, const Literal& p) { return cloakweave::find_literal(t, p.needle); },
         [](std::string_view t, const LineBreak&) { return cloakweave::find_line_break(t); }, 0},
        {"plain", [](std::string_view t, const Literal& p) { return p.find(t); },
         [](std::string_view t, const LineBreak& p) { return p.find(t); }, 0},
    };
#ifdef CLOAKWEAVE_HAVE_VECTOR_SCAN
    using cloakweave::scan_with_avx2;
    using cloakweave::scan_with_avx512;
    if (__builtin_cpu_supports("avx2")) {
        all.push_back({"avx2", scan_with_avx2<Literal>, scan_with_avx2<LineBreak>,
                       cloakweave::Avx2::width});
    }
    if (__builtin_cpu_supports("avx512bw")) {
        all.push_back({"avx512", scan_with_avx512<Literal>, scan_with_avx512<LineBreak>,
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
// bytes make candidates dense, which drives the vector paths to their
// fallback; long clean stretches keep them on their fast path.
std::string haystack_for(const std::string& needle, std::mt19937_64& g) {
    const std::size_t size = g() % 3 == 0 ? g() % 300 : g() % 20'000;
    std::string haystack;
    while (haystack.size() < size) {
        switch (g() % 6) {
            case 0: haystack += needle.substr(0, g() % needle.size()); break;
            case 1: haystack.append(g() % 70, needle.front()); break;
            case 2: haystack += std::string(1, needle.front()) + needle.back(); break;
            case 3: haystack.append(g() % 500, 'x'); break;
            case 4: haystack += "\n\r"[g() % 2]; break;
            default: haystack += "xyz"[g() % 3]; break;
        }
    }
    if (g() % 2) {
        haystack.insert(g() % (haystack.size() + 1), needle);
    }
    return haystack;
}

TEST(Scan, EveryPathAgreesWithThePlainSearches) {
    std::mt19937_64 g(7);
    const std::string needles[] = {"SELECT *", "WHERE ", "SET ", ") VALUES (", "ab", "aa",
                                   "SELECT AVG(price) FROM products"};
    for (const Path& path : paths()) {
        for (const std::string& needle : needles) {
            for (int round = 0; round < 300; ++round) {
                const std::string haystack = haystack_for(needle, g);
                if (haystack.size() < needle.size() + path.min_size) {
                    continue;
                }
                ASSERT_EQ(path.literal(haystack, Literal{needle}),
                          memmem_position(haystack, needle))
                    << path.name << ": " << needle << " in a text of " << haystack.size();
                ASSERT_EQ(path.line_break(haystack, LineBreak{}), haystack.find_first_of("\n\r"))
                    << path.name << ": a line break in a text of " << haystack.size();
            }
        }
    }
}

TEST(Scan, MatchAtEveryPositionOfTheLastWindows) {
    // The vector paths end with a window moved back over positions they
    // already checked; a match in any position must still be the first found.
    for (const Path& path : paths()) {
        for (std::size_t size = 64 + 8; size < 700; size += 37) {
            for (std::size_t at = 0; at + 8 <= size; ++at) {
                std::string haystack(size, 'x');
                haystack.replace(at, 8, "SELECT *");
                ASSERT_EQ(path.literal(haystack, Literal{"SELECT *"}), at)
                    << path.name << " at " << at << " of " << size;
                haystack[at] = "\r\n"[at % 2];
                ASSERT_EQ(path.line_break(haystack, LineBreak{}), at)
                    << path.name << " at " << at << " of " << size;
            }
        }
    }
}

TEST(Scan, EdgeCases) {
    using cloakweave::find_literal;
    EXPECT_EQ(find_literal("", ""), 0u);
    EXPECT_EQ(find_literal("abc", ""), 0u);
    EXPECT_EQ(find_literal("", "a"), std::string_view::npos);
    EXPECT_EQ(find_literal("xxaxx", "a"), 2u);
    EXPECT_EQ(find_literal("ab", "abc"), std::string_view::npos);
    const std::string nul_text("a\0b\0c", 5);
    EXPECT_EQ(find_literal(nul_text, std::string_view("\0c", 2)), 3u);
    EXPECT_EQ(cloakweave::find_line_break(""), std::string_view::npos);
}

}  // namespace
