// Private resize: the truncated Laplace noise draw, and the noisy count that
// the LIMIT rewrite makes the statement's final LIMIT.
//
// The arithmetic below must run as written, one rounding per operation: the
// build compiles this file with floating-point contraction off, so no product
// and sum are fused into one multiply-add.
#include <pthread.h>
#include <sys/random.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cloakweave.hpp"
#include "operations.hpp"

namespace {

// ---------------------------------------------------------------------------
// The randomness source
//
// Every draw takes one 64-bit word from the kernel's cryptographically secure
// generator. A generator that is linear over GF(2), such as a Mersenne Twister,
// would not do: each released noise value fixes some bits of one output, and
// enough of them determine its whole state, and with it every later value.
//
// The words are read a block at a time, by one getrandom call, into a buffer
// of the calling thread: threads never share a word or a lock, and one system
// call serves a whole block of draws. Each word is used once and wiped as it
// is taken.

// 256 words (2 KiB) a block: the kernel's generator costs about the same per
// byte from there on, so a larger block would only hold more unused words.
constexpr std::size_t block_words = 256;

struct WordBlock {
    std::array<std::uint64_t, block_words> words;
    std::size_t left;          // unused words, at the end of `words`
    std::uint64_t generation;  // the fork generation it was filled under
};

// Zero-initialised: an empty block, filled by its thread's first draw.
thread_local constinit WordBlock block{};

// How many forks lie between the first process and this one. A block filled
// under another generation holds words that its parent had buffered too, so it
// is refilled before any is used: parent and child never release the same
// noise. Only the forking thread lives on in the child, and of all the
// blocks only its own can be used there. Adding to a lock-free atomic is
// async-signal-safe, as a fork handler must be.
std::atomic<std::uint64_t> fork_generation{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

void note_fork() noexcept { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Registers note_fork once per process, before the first block is filled, so
// that every block that a child inherits was filled while the handler existed.
// A registration that fails is tried again by the next fill.
void watch_forks() {
    static const bool registered = [] {
        if (const int error = pthread_atfork(nullptr, nullptr, note_fork); error != 0) {
            throw std::system_error(error, std::generic_category(), "pthread_atfork");
        }
        return true;
    }();
    static_cast<void>(registered);
}

// getrandom(2)'s signature: the real call, or a stand-in in the tests.
using ReadRandom = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);

// Fills `words` from `read`, retrying interrupted and short reads. Any other
// failure wipes the whole span and throws std::system_error: a failed fill
// releases no word, and there is no weaker source to fall back on.
void fill_words(std::span<std::uint64_t> words, ReadRandom read) {
    auto* const bytes = reinterpret_cast<unsigned char*>(words.data());
    const std::size_t size = words.size_bytes();
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = read(bytes + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        const int error = got < 0 ? errno : EIO;  // 0 bytes for a non-empty request: no progress
        if (error == EINTR) {
            continue;
        }
        explicit_bzero(bytes, size);
        throw std::system_error(error, std::generic_category(), "getrandom");
    }
}

// Wipes the calling thread's block when the thread ends.
struct WipeBlockAtThreadExit {
    ~WipeBlockAtThreadExit() {
        explicit_bzero(block.words.data(), sizeof block.words);
        block.left = 0;
    }
};

void refill(WordBlock& target, ReadRandom read) {
    watch_forks();
    thread_local const WipeBlockAtThreadExit wipe_at_thread_exit;
    target.left = 0;
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    fill_words(target.words, read);
    target.generation = generation;
    target.left = block_words;
}

// The next unused word of a block that holds one, wiped from the block as it
// leaves.
std::uint64_t take_from(WordBlock& source) {
    std::uint64_t& slot = source.words[block_words - source.left];
    const std::uint64_t word = slot;
    *static_cast<volatile std::uint64_t*>(&slot) = 0;  // a store the compiler must keep
    --source.left;
    return word;
}

[[gnu::noinline, gnu::cold]] std::uint64_t refill_and_take(WordBlock& source) {
    refill(source, getrandom);
    return take_from(source);
}

// One word of the kernel's generator, never handed out before. The refill is
// kept out of line, so that the common path finds the thread's block once.
std::uint64_t take_word() {
    WordBlock& own = block;
    if (own.left == 0 || own.generation != fork_generation.load(std::memory_order_relaxed)) {
        return refill_and_take(own);
    }
    return take_from(own);
}

// ---------------------------------------------------------------------------
// The noise, as a pure function of one word

// Bounds of the uniform variate: they leave out each tail of the Laplace
// variate beyond the point where that tail's probability is 1e-12.
constexpr double u_lower = -0.499999999999;
constexpr double u_upper = 0.499999999999;

// One zero-centred Laplace variate of scale `scale`, by the inverse of its
// distribution function, from the word `x`. `x` becomes the uniform variate
// exactly as the standard library's uniform real distribution maps a 64-bit
// engine output: x * 2^-64, kept below 1, then scaled and shifted.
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

// The centre eta_0 of the noise, placed so that Pr[noise < sensitivity] is
// about delta: for a whole-number sensitivity, exactly
// delta * cosh(epsilon / (2 * sensitivity)) while that lies between 1e-12 and 1/2.
double shift(double epsilon, double delta, double sensitivity) {
    const double r = epsilon / sensitivity;
    const double exp_r = std::exp(r);
    return sensitivity - (std::log((exp_r + 1.0) * delta) * sensitivity) / epsilon;
}

// The sensitivity that the shift and scale are calibrated for: the next whole
// number up. The noise is an integer, so `noise < sensitivity` means
// `noise < ceil(sensitivity)`, and the bound above holds for ceil(sensitivity)
// only when the mechanism is calibrated for it; calibrating for a larger
// sensitivity also protects a smaller one. Whole numbers pass unchanged.
double calibrated_sensitivity(double sensitivity) { return std::ceil(sensitivity); }

// The largest count, where noise beyond the signed 64-bit range stops.
constexpr std::int64_t saturated_count = std::numeric_limits<std::int64_t>::max();

// A sample clamped below at zero and rounded half away from zero. Samples of
// 2^63 and beyond, +infinity included, saturate at the largest count: that is
// post-processing of the noise, so it keeps the privacy guarantee.
std::int64_t to_count(double sample) {
    const double clamped = sample > 0.0 ? sample : 0.0;
    const double rounded = std::round(clamped);
    if (rounded >= 0x1p63) {
        return saturated_count;
    }
    return static_cast<std::int64_t>(rounded);
}

// The noise for validated parameters and the word `x`.
//
// An infinite scale (sensitivity / epsilon overflowed, or an infinite
// sensitivity) or an infinite shift leaves no sample to compute: an infinite
// shift plus a draw of the opposite infinity is NaN, which the clamp would turn
// into 0 and so release the true count. Such a call saturates instead; a
// constant result reveals nothing. An infinite epsilon asks for no privacy: its
// shift is NaN and its scale 0, and the noise is 0.
std::int64_t noise_from_output(std::uint64_t x, double epsilon, double delta,
                               double sensitivity) {
    const double whole = calibrated_sensitivity(sensitivity);
    const double eta_0 = shift(epsilon, delta, whole);
    const double scale = whole / epsilon;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (scale == infinity || eta_0 == infinity) {
        return saturated_count;
    }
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
    return noise_from_output(take_word(), epsilon, delta, sensitivity);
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
