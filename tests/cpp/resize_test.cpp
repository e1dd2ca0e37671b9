// The noise arithmetic and the LIMIT rewrite, reached through the internals of
// the resize source, which this test compiles as part of itself.
#include "dp_resize.cpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    // eta_0 = 11.74 for sensitivity 3, epsilon 2 and delta 1e-3.
    EXPECT_EQ(noise_from_output(two_to_63, 2.0, 1e-3, 3.0), 12);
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
}

// Words from both tails and the centre, where u is 0 and the draw is 0 times
// the scale: each used to meet an infinite shift or scale in its own way.
constexpr std::uint64_t edge_words[] = {0, 1, two_to_63 - 1, two_to_63, two_to_63 + 1,
                                        max_output - 1024, max_output};

TEST(Noise, AnInfiniteScaleOrShiftSaturatesOnEveryWord) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double epsilon, delta, sensitivity;
    } overflowing[] = {
        {1.0, 1e-5, inf},      // infinite sensitivity
        {1.0, 0.5, inf},       // ... whose shift is NaN
        {5e-324, 1e-5, 1.0},   // sensitivity / epsilon overflows
        {5e-324, 0.9, 1.0},    // ... with a shift of -infinity
        {0.1, 1e-5, 1e308},    // ... from the other side
        {10.0, 1e-5, 1e308},   // a finite scale, but the shift overflows
    };
    for (const auto& p : overflowing) {
        for (const std::uint64_t x : edge_words) {
            EXPECT_EQ(noise_from_output(x, p.epsilon, p.delta, p.sensitivity), max_count)
                << p.epsilon << ", " << p.delta << ", " << p.sensitivity << ", x = " << x;
        }
    }
    // An infinite epsilon asks for no privacy: no noise, whatever the sensitivity.
    for (const std::uint64_t x : edge_words) {
        EXPECT_EQ(noise_from_output(x, inf, 1e-5, 1.0), 0);
        EXPECT_EQ(noise_from_output(x, inf, 1e-5, inf), 0);
    }
}

TEST(Noise, AFractionalSensitivityIsCalibratedForTheNextWholeNumber) {
    std::mt19937_64 outputs(7);
    std::vector<std::uint64_t> xs(std::begin(edge_words), std::end(edge_words));
    for (int i = 0; i < 10'000; ++i) {
        xs.push_back(outputs());
    }
    const struct {
        double sensitivity, calibrated;
    } cases[] = {{0.1, 1.0}, {0.4, 1.0}, {5e-324, 1.0}, {1.3, 2.0}, {2.0000001, 3.0}};
    for (const auto& c : cases) {
        for (const std::uint64_t x : xs) {
            ASSERT_EQ(noise_from_output(x, 1.0, 1e-3, c.sensitivity),
                      noise_from_output(x, 1.0, 1e-3, c.calibrated))
                << c.sensitivity << ", x = " << x;
        }
    }
}

// ---------------------------------------------------------------------------
// The word source

// Stand-ins for getrandom, for the failures the kernel's generator can report.
// `next_byte` numbers the bytes handed out, so a test can see that short reads
// land one after another.
unsigned char next_byte = 0;
int read_calls = 0;

ssize_t give_bytes(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = next_byte++;
    }
    return static_cast<ssize_t>(length);
}

// Every other call is interrupted; the rest give at most 100 bytes.
ssize_t interrupted_and_short(void* buffer, std::size_t length, unsigned int) {
    if (read_calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return give_bytes(buffer, std::min<std::size_t>(length, 100));
}

// Gives half a block, then fails as a kernel without the call would.
ssize_t half_then_unsupported(void* buffer, std::size_t length, unsigned int) {
    if (read_calls++ == 0) {
        return give_bytes(buffer, length / 2);
    }
    errno = ENOSYS;
    return -1;
}

ssize_t no_bytes(void*, std::size_t, unsigned int) { return 0; }

bool all_zero(const WordBlock& b) {
    return std::all_of(b.words.begin(), b.words.end(), [](std::uint64_t w) { return w == 0; });
}

TEST(Words, InterruptedAndShortReadsStillFillTheBlockInOrder) {
    next_byte = 0;
    read_calls = 0;
    WordBlock b{};
    refill(b, interrupted_and_short);
    EXPECT_EQ(b.left, block_words);
    const auto* bytes = reinterpret_cast<const unsigned char*>(b.words.data());
    for (std::size_t i = 0; i < sizeof b.words; ++i) {
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i)) << "byte " << i;
    }
}

TEST(Words, AFailedReadThrowsAndLeavesNoWordBehind) {
    for (const ReadRandom failing : {half_then_unsupported, no_bytes}) {
        read_calls = 0;
        next_byte = 1;  // no byte given is 0
        WordBlock b{};
        b.words.fill(0x5555);  // words of an earlier fill
        try {
            refill(b, failing);
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), failing == no_bytes ? EIO : ENOSYS);
            EXPECT_TRUE(std::string_view(error.what()).starts_with("getrandom"));
        }
        EXPECT_EQ(b.left, 0u);
        EXPECT_TRUE(all_zero(b));
    }
}

// The thread's block, filled afresh, with the count of its unused words.
std::size_t refill_own_block() {
    refill(block, getrandom);
    return block.left;
}

TEST(Words, EachAcceptedCallTakesOneWordAndARejectedCallNone) {
    std::size_t left = refill_own_block();
    const auto taken = [&left] {
        const std::size_t before = left;
        left = block.left;
        return before - left;
    };
    cloakweave_truncated_laplace(1.0, 1e-5, 1.0);
    EXPECT_EQ(taken(), 1u);
    cloakweave_truncated_laplace(800.0, 1e-5, 1.0);  // noise 0 whatever the word
    EXPECT_EQ(taken(), 1u);
    cloakweave_truncated_laplace(1.0, 1e-5, std::numeric_limits<double>::infinity());
    EXPECT_EQ(taken(), 1u);  // saturated, and still one word
    cloakweave_dp_resize("SELECT 1", 5, 1.0, 1e-5, 1.0);
    EXPECT_EQ(taken(), 1u);
    EXPECT_THROW(cloakweave_truncated_laplace(0.0, 1e-5, 1.0), std::invalid_argument);
    EXPECT_THROW(cloakweave_dp_resize("SELECT 1", -1, 1.0, 1e-5, 1.0), std::invalid_argument);
    EXPECT_THROW(cloakweave_dp_resize("SELECT 1", 5, 1.0, 1.0, 1.0), std::invalid_argument);
    EXPECT_EQ(taken(), 0u);
}

TEST(Words, EachWordIsWipedAsItIsTaken) {
    refill_own_block();
    std::vector<std::uint64_t> taken;
    for (int i = 0; i < 10; ++i) {
        taken.push_back(take_word());
    }
    const auto first_unused = block.words.begin() + 10;
    EXPECT_TRUE(std::all_of(block.words.begin(), first_unused, [](auto w) { return w == 0; }));
    // Of 64-bit words from the kernel's generator, none is 0 but by a chance of 2^-64.
    EXPECT_TRUE(std::none_of(first_unused, block.words.end(), [](auto w) { return w == 0; }));
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](auto w) { return w == 0; }));
}

TEST(Words, AChildProcessNeverTakesItsParentsBufferedWords) {
    refill_own_block();
    take_word();  // the block now holds words that the child would inherit
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint64_t word = take_word();
        const bool sent = write(pipe_ends[1], &word, sizeof word) == sizeof word;
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    const std::uint64_t parents = take_word();
    std::uint64_t childs = 0;
    ASSERT_EQ(read(pipe_ends[0], &childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(childs, parents);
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
