// The noise arithmetic and the LIMIT rewrite, reached through the internals of
// the resize source, which this test compiles as part of itself.
#include "dp_resize.cpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "reference_rewrite.hpp"

namespace {

constexpr std::uint64_t two_to_63 = std::uint64_t{1} << 63;
constexpr std::uint64_t max_output = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t max_count = std::numeric_limits<std::int64_t>::max();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An engine that yields one fixed output, to run the standard distribution on it.
struct FixedOutput {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return max_output; }
    result_type value;
    result_type operator()() const { return value; }
};

TEST(Noise, WorkedValues) {
    EXPECT_EQ(noise_from_output(two_to_63, 1.0, 1e-5, 1.0), 11);
    EXPECT_EQ(noise_from_output(two_to_63, 0.5, 1e-5, 1.0), 22);
    EXPECT_EQ(noise_from_output(0, 1.0, 1e-5, 1.0), 38);
    EXPECT_EQ(noise_from_output(0, 0.5, 1e-5, 1.0), 76);
    EXPECT_EQ(noise_from_output(max_output, 1.0, 1e-5, 1.0), 0);
    EXPECT_EQ(noise_from_output(max_output, 0.5, 1e-5, 1.0), 0);
}

TEST(Noise, DrawIsTheStandardUniformDistributionThroughTheInverseCdf) {
    std::mt19937_64 outputs(20261215);
    std::vector<std::uint64_t> xs = {0, 1, two_to_63 - 1, two_to_63, two_to_63 + 1,
                                     max_output - 2048, max_output - 1024, max_output - 1023,
                                     max_output};
    for (int i = 0; i < 1'000'000; ++i) {
        xs.push_back(outputs());
    }
    std::uniform_real_distribution<double> uniform(-0.499999999999, 0.499999999999);
    for (const std::uint64_t x : xs) {
        FixedOutput engine{x};
        const double u = uniform(engine);
        const double m = std::log(1.0 - 2.0 * std::fabs(u));
        const double expected = -(3.0 * std::copysign(m, u));
        ASSERT_TRUE(same_bits(laplace_draw(x, 3.0), expected)) << "x = " << x;
    }
}

TEST(Noise, OutputsThatRoundToTwoToThe64StayBelowOne) {
    // 2^64 - 1025 converts to 2^64 - 2048, whose canonical value is 1 - 2^-53;
    // from 2^64 - 1024 on, outputs convert to 2^64 and are kept at that value.
    const double last_below_one = laplace_draw(max_output - 1024, 1.0);
    EXPECT_TRUE(std::isfinite(last_below_one));
    EXPECT_NEAR(last_below_one, std::log(2e-12), 1e-3);
    for (const std::uint64_t x : {max_output - 1023, max_output - 512, max_output}) {
        EXPECT_TRUE(same_bits(laplace_draw(x, 1.0), last_below_one)) << "x = " << x;
    }
    EXPECT_NEAR(laplace_draw(0, 1.0), -std::log(2e-12), 1e-3);
}

TEST(Noise, ArithmeticIsNotContracted) {
    // a * b rounds to exactly 1 when evaluated on its own, so a * b + c is 0;
    // a fused multiply-add would keep the product's low bits and give -2^-60.
    volatile double a = 1.0 + 0x1p-30;
    volatile double b = 1.0 - 0x1p-30;
    volatile double c = -1.0;
    const double x = a, y = b, z = c;
    EXPECT_EQ(x * y + z, 0.0);
}

TEST(Noise, ClampAndRound) {
    EXPECT_EQ(to_count(-3.7), 0);
    EXPECT_EQ(to_count(-0.0), 0);
    EXPECT_EQ(to_count(std::nan("")), 0);
    EXPECT_EQ(to_count(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(to_count(0.49999999999999994), 0);
    EXPECT_EQ(to_count(0.5), 1);
    EXPECT_EQ(to_count(2.5), 3);
    EXPECT_EQ(to_count(11.2), 11);
}

TEST(Noise, SamplesBeyondTheCountRangeSaturate) {
    EXPECT_EQ(to_count(0x1p63 - 1024.0), max_count - 1023);
    EXPECT_EQ(to_count(0x1p63), max_count);
    EXPECT_EQ(to_count(1e300), max_count);
    EXPECT_EQ(to_count(std::numeric_limits<double>::infinity()), max_count);
    // A tiny epsilon puts the shift far beyond the range.
    EXPECT_EQ(noise_from_output(two_to_63, 1e-20, 1e-5, 1.0), max_count);
    // An infinite sensitivity makes the draw +infinity for negative u.
    EXPECT_EQ(noise_from_output(0, 1.0, 1e-5, std::numeric_limits<double>::infinity()),
              max_count);
}

TEST(Noise, NanParametersAreRejected) {
    const double nan = std::nan("");
    EXPECT_THROW(cloakweave_truncated_laplace(nan, 0.5, 1.0), std::invalid_argument);
    EXPECT_THROW(cloakweave_truncated_laplace(1.0, nan, 1.0), std::invalid_argument);
    EXPECT_THROW(cloakweave_truncated_laplace(1.0, 0.5, nan), std::invalid_argument);
    EXPECT_THROW(cloakweave_dp_resize("q", -1, 1.0, 0.5, 1.0), std::invalid_argument);
}

TEST(Resize, CountsAddWithoutWrapping) {
    const std::string sql = "SELECT 1";
    EXPECT_EQ(cloakweave_dp_resize(sql, max_count, 1.0, 1e-5, 1.0),
              "SELECT 1 LIMIT 9223372036854775807");
    EXPECT_EQ(cloakweave_dp_resize(sql, 0, 1e-20, 1e-5, 1.0), "SELECT 1 LIMIT 9223372036854775807");
}

// Texts close to a trailing LIMIT clause: the clause itself, then random edits
// with the bytes the pattern cares about, so that many match and many only just
// fail to.
std::string near_match(std::mt19937_64& g) {
    static const std::string spaces = " \t\n\v\f\r";
    static const std::string interesting =
        std::string(" \t\n\v\f\r") + "lLiImMtT0123456789;x(-*/," + std::string(1, '\0') + "\xc3\xa9";
    const auto pick = [&g](const std::string& from) { return from[g() % from.size()]; };
    const auto run = [&](const std::string& from, std::size_t at_least) {
        std::string out;
        for (std::size_t n = at_least + g() % 3; n > 0; --n) {
            out += pick(from);
        }
        return out;
    };
    static const char* prefixes[] = {"", "SELECT * FROM t", "SELECT a\nFROM t", "x",
                                     "(SELECT 1 LIMIT 5)", "LIMIT 3", "q\r"};
    std::string keyword = "limit";
    for (char& c : keyword) {
        if (g() % 2) {
            c = static_cast<char>(c - 32);
        }
    }
    std::string text = prefixes[g() % 7] + run(spaces, 1) + keyword + run(spaces, 1) +
                       run("0123456789", 1) + run(spaces, 0) + (g() % 4 == 0 ? ";" : "") +
                       run(spaces, 0);
    for (std::size_t edits = g() % 3; edits > 0 && !text.empty(); --edits) {
        const std::size_t at = g() % text.size();
        switch (g() % 3) {
            case 0: text.insert(at, 1, pick(interesting)); break;
            case 1: text.erase(at, 1); break;
            default: text[at] = pick(interesting); break;
        }
    }
    return text;
}

std::string random_text(std::mt19937_64& g) {
    static const std::string alphabet = std::string(" \t\n\r;LIMTlimt0123456789a") + '\0';
    std::string text;
    for (std::size_t n = g() % 24; n > 0; --n) {
        text += alphabet[g() % alphabet.size()];
    }
    return text;
}

// Where the pattern matches, the rewrite is the pattern's; elsewhere it is
// the pattern's appended clause, or the count set in place.
TEST(Resize, MatchesTheRegularExpressionOnGeneratedTexts) {
    std::mt19937_64 g(97);
    int matched = 0;
    int set_in_place = 0;
    constexpr int cases = 300'000;
    for (int i = 0; i < cases; ++i) {
        const std::string sql = i % 4 == 0 ? random_text(g) : near_match(g);
        const std::string rewritten = cloakweave::with_final_limit(sql, 97);
        const std::string by_pattern = reference::rewrite_limit(sql, 97);
        std::string_view body = sql;
        cloakweave::strip_trailing_semicolon(body);
        std::string group_1;
        if (reference::match_trailing_limit(std::string(body), group_1)) {
            ++matched;
            ASSERT_EQ(rewritten, by_pattern) << "text: \"" << sql << '"';
        } else if (rewritten != by_pattern) {
            ++set_in_place;
            ASSERT_TRUE(reference::sets_count_in_place(sql, rewritten, "97"))
                << "text: \"" << sql << "\", rewritten: \"" << rewritten << '"';
        }
    }
    // The comparisons mean something only if a good share of the texts take each way.
    EXPECT_GT(matched, cases / 5);
    EXPECT_LT(matched, cases * 4 / 5);
    EXPECT_GT(set_in_place, cases / 20);
}

TEST(Resize, SingleLineTextsOfFiftyMegabytes) {
    const std::string head = "SELECT " + std::string(50u << 20, 'a');
    EXPECT_EQ(cloakweave::with_final_limit(head + "  LiMiT\t10 ;\n", 97), head + " LIMIT 97;");
    EXPECT_TRUE(cloakweave::with_final_limit(head + " LIMIT ALL", 97) == head + " LIMIT 97");
    const std::string lines = "SELECT\n" + head;
    EXPECT_TRUE(cloakweave::with_final_limit(lines + " LIMIT 10", 97) == lines + " LIMIT 97");
    EXPECT_TRUE(cloakweave::with_final_limit(head + " -- x", 97) == head + " LIMIT 97 -- x");
}

}  // namespace
