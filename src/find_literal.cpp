#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text_edit.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLOAKWEAVE_HAVE_AVX2_SEARCH 1
#endif

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t find_with_memmem(std::string_view haystack, std::string_view needle,
                             std::size_t from) noexcept {
    const void* hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(),
                             needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data()) : npos;
}

// Short texts: too few positions for a vector step to pay off, and too short
// for memmem's set-up to pay off either.
std::size_t find_by_bytes(std::string_view haystack, std::string_view needle) noexcept {
    const std::size_t m = needle.size();
    for (std::size_t i = 0; i + m <= haystack.size(); ++i) {
        if (haystack[i] == needle.front() && std::memcmp(haystack.data() + i, needle.data(), m) == 0) {
            return i;
        }
    }
    return npos;
}

#ifdef CLOAKWEAVE_HAVE_AVX2_SEARCH
// Bytes 0xff at the positions p + k (k < 32) where the needle's first byte
// stands at p + k and its last byte at p + k + m - 1.
__attribute__((target("avx2"), always_inline)) inline __m256i candidates(const char* p,
                                                                        std::size_t m,
                                                                        __m256i first,
                                                                        __m256i last) {
    const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(tails, last));
}

// One bit per byte of the 64 bytes 0xff or 0x00 in `lo` and `hi`.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t bits_of(__m256i lo,
                                                                           __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32);
}

// Compares the needle's first and last bytes at 128 candidate positions at a
// time and checks the bytes between only where both agree. On text that
// filter rarely passes, so the loop runs at close to memory speed. Text made
// to pass it at most positions would make the checks dominate, so once they
// become dense the rest of the text goes to memmem, which is linear in any case.
//
// Needs at least 32 candidate positions. The last step's window is moved back
// to end at the last position; the positions it checks twice had no match.
__attribute__((target("avx2"))) std::size_t find_with_avx2(std::string_view haystack,
                                                            std::string_view needle) noexcept {
    const char* text = haystack.data();
    const std::size_t m = needle.size();
    const std::size_t starts = haystack.size() - m + 1;
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());

    // The first match among the positions i + k for the set bits k of `bits`.
    std::size_t checks = 0;
    const auto check = [&](std::size_t i, std::uint64_t bits) {
        for (; bits != 0; bits &= bits - 1, ++checks) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (std::memcmp(text + pos + 1, needle.data() + 1, m - 2) == 0) {
                return pos;
            }
        }
        return npos;
    };

    std::size_t i = 0;
    for (; i + 128 <= starts; i += 128) {
        const __m256i a = candidates(text + i, m, first, last);
        const __m256i b = candidates(text + i + 32, m, first, last);
        const __m256i c = candidates(text + i + 64, m, first, last);
        const __m256i d = candidates(text + i + 96, m, first, last);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, any)) {
            continue;
        }
        if (const std::size_t pos = check(i, bits_of(a, b)); pos != npos) {
            return pos;
        }
        if (const std::size_t pos = check(i + 64, bits_of(c, d)); pos != npos) {
            return pos;
        }
        if (checks > 64 + i / 16) {
            return find_with_memmem(haystack, needle, i + 128);
        }
    }
    while (i < starts) {
        const std::size_t window = std::min(i, starts - 32);
        const std::uint64_t bits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(candidates(text + window, m, first, last)));
        if (const std::size_t pos = check(window, bits); pos != npos) {
            return pos;
        }
        i = window + 32;
    }
    return npos;
}
#endif

}  // namespace

std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.size() > haystack.size()) {
        return npos;
    }
    if (needle.size() < 2) {
        return needle.empty() ? 0 : find_with_memmem(haystack, needle, 0);
    }
    const std::size_t starts = haystack.size() - needle.size() + 1;
    if (starts < 32) {
        return find_by_bytes(haystack, needle);
    }
#ifdef CLOAKWEAVE_HAVE_AVX2_SEARCH
    if (__builtin_cpu_supports("avx2")) {
        return find_with_avx2(haystack, needle);
    }
#endif
    return find_with_memmem(haystack, needle, 0);
}

}  // namespace cloakweave
