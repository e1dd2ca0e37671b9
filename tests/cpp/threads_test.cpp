// The noise functions called from many threads at once. Built and run under
// ThreadSanitizer too, which reports any data race between the draws.
#include "dp_resize.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr int thread_count = 8;
// A few blocks per thread, so that every thread refills while the others draw.
constexpr int calls_per_thread = 3 * static_cast<int>(block_words);

struct Draws {
    std::vector<std::int64_t> noise;
    std::vector<std::string> rewritten;
    std::vector<std::uint64_t> words;
};

void draw(Draws& out) {
    for (int i = 0; i < calls_per_thread; ++i) {
        out.noise.push_back(cloakweave_truncated_laplace(1.0, 1e-5, 1.0));
        out.rewritten.push_back(cloakweave_dp_resize("SELECT 1 LIMIT 5;", 42, 1.0, 1e-5, 1.0));
        out.words.push_back(take_word());
    }
}

TEST(Threads, EightThreadsDrawValidNoiseFromWordsOfTheirOwn) {
    std::vector<Draws> draws(thread_count);
    {
        std::vector<std::jthread> threads;
        for (Draws& out : draws) {
            threads.emplace_back(draw, std::ref(out));
        }
    }
    std::vector<std::uint64_t> words;
    for (const Draws& d : draws) {
        ASSERT_EQ(d.noise.size(), static_cast<std::size_t>(calls_per_thread));
        for (const std::int64_t noise : d.noise) {
            ASSERT_TRUE(noise >= 0 && noise <= 38) << noise;
        }
        for (const std::string& sql : d.rewritten) {
            ASSERT_TRUE(sql.starts_with("SELECT 1 LIMIT ") && sql.ends_with(";")) << sql;
            const std::string count = sql.substr(15, sql.size() - 16);
            const long long c_tilde = std::stoll(count);
            ASSERT_TRUE(c_tilde >= 42 && c_tilde <= 42 + 38) << sql;
        }
        words.insert(words.end(), d.words.begin(), d.words.end());
    }
    // A word handed to two threads, or two threads with the same words, would
    // show up as a repeat; among random 64-bit words one has a chance of 2^-40.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
}

}  // namespace
