// Private resize: the truncated Laplace noise draw, and the noisy count that
// the LIMIT rewrite makes the statement's final LIMIT.
//
// The arithmetic below must run as written, one rounding per operation: the
// build compiles this file with floating-point contraction off, so no product
// and sum are fused into one multiply-add.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cloakweave.hpp"
#include "operations.hpp"

namespace {

// ---------------------------------------------------------------------------
// The process-wide engine

// Set in a child process by fork; the child's next draw reseeds first, so that
// parent and child never release the same noise. Storing to a lock-free atomic
// is async-signal-safe, as a fork handler must be.
std::atomic<bool> forked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void note_fork() noexcept { forked.store(true, std::memory_order_relaxed); }

// An engine whose whole state comes from the randomness source: one 32-bit
// word from the random device for each 32 bits of state, spread by seed_seq.
// A single 32-bit seed would leave only 2^32 possible engines, few enough to
// search for the one that explains a handful of known releases.
std::mt19937_64 freshly_seeded_engine() {
    constexpr std::size_t seed_words =
        std::mt19937_64::state_size * std::mt19937_64::word_size / 32;
    std::random_device device;
    std::array<std::uint32_t, seed_words> words{};
    for (auto& word : words) {
        word = device();
    }
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937_64(seeds);
}

// The engine behind every draw, created by the first draw. A creation or a
// reseed that throws is tried again by the next draw.
std::mt19937_64& rng() {
    static std::mt19937_64 gen = [] {
        std::mt19937_64 engine = freshly_seeded_engine();
        if (const int error = pthread_atfork(nullptr, nullptr, note_fork); error != 0) {
            throw std::system_error(error, std::generic_category(), "pthread_atfork");
        }
        return engine;
    }();
    if (forked.load(std::memory_order_relaxed)) {
        gen = freshly_seeded_engine();
        forked.store(false, std::memory_order_relaxed);
    }
    return gen;
}

// ---------------------------------------------------------------------------
// The noise, as a pure function of one engine output

// Bounds of the uniform variate: they leave out each tail of the Laplace
// variate beyond the point where that tail's probability is 1e-12.
constexpr double u_lower = -0.499999999999;
constexpr double u_upper = 0.499999999999;

// One zero-centred Laplace variate of scale `scale`, by the inverse of its
// distribution function, from the engine output `x`. `x` becomes the uniform
// variate exactly as the standard library's uniform real distribution maps a
// 64-bit engine output: x * 2^-64, kept below 1, then scaled and shifted.
double laplace_draw(std::uint64_t x, double scale) {
    double canonical = static_cast<double>(x) * 0x1p-64;
    if (canonical >= 1.0) {  // x >= 2^64 - 1024 rounds to 2^64
        canonical = std::nextafter(1.0, 0.0);
    }
    const double u = canonical * (u_upper - u_lower) + u_lower;
    const double m = std::log(1.0 - 2.0 * std::fabs(u));
    const double s = std::copysign(m, u);
    return -(scale * s);
}

// The centre eta_0 of the noise, placed so that Pr[noise < sensitivity] <= delta.
double shift(double epsilon, double delta, double sensitivity) {
    const double r = epsilon / sensitivity;
    const double exp_r = std::exp(r);
    return sensitivity - (std::log((exp_r + 1.0) * delta) * sensitivity) / epsilon;
}

// A sample clamped below at zero and rounded half away from zero. Samples of
// 2^63 and beyond, +infinity included, saturate at the largest count: that is
// post-processing of the noise, so it keeps the privacy guarantee.
std::int64_t to_count(double sample) {
    const double clamped = sample > 0.0 ? sample : 0.0;
    const double rounded = std::round(clamped);
    if (rounded >= 0x1p63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(rounded);
}

// The noise for validated parameters and the engine output `x`.
std::int64_t noise_from_output(std::uint64_t x, double epsilon, double delta,
                               double sensitivity) {
    const double eta_0 = shift(epsilon, delta, sensitivity);
    const double scale = sensitivity / epsilon;
    return to_count(eta_0 + laplace_draw(x, scale));
}

}  // namespace

std::int64_t cloakweave_truncated_laplace(double epsilon, double delta, double sensitivity) {
    // Written so that NaN fails each test: a NaN parameter would otherwise
    // yield zero noise and release the true count.
    if (!(epsilon > 0.0)) {
        throw std::invalid_argument("truncated_laplace: epsilon must be > 0");
    }
    if (!(delta > 0.0 && delta < 1.0)) {
        throw std::invalid_argument("truncated_laplace: delta must be in (0, 1)");
    }
    if (!(sensitivity > 0.0)) {
        throw std::invalid_argument("truncated_laplace: sensitivity must be > 0");
    }
    return noise_from_output(rng()(), epsilon, delta, sensitivity);
}

namespace cloakweave {

std::int64_t noisy_count(std::int64_t true_count, double epsilon, double delta,
                         double sensitivity) {
    if (true_count < 0) {
        throw std::invalid_argument("dp_resize: true_count must be >= 0");
    }
    const std::int64_t noise = cloakweave_truncated_laplace(epsilon, delta, sensitivity);
    // Both are non-negative; a sum past the largest count saturates rather than wraps.
    return noise > std::numeric_limits<std::int64_t>::max() - true_count
               ? std::numeric_limits<std::int64_t>::max()
               : true_count + noise;
}

}  // namespace cloakweave

std::string cloakweave_dp_resize(const std::string& sql, std::int64_t true_count, double epsilon,
                                 double delta, double sensitivity) {
    return cloakweave::with_final_limit(
        sql, cloakweave::noisy_count(true_count, epsilon, delta, sensitivity));
}
