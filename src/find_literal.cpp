#include <cstdint>
#include <cstring>

#include "text_edit.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLOAKWEAVE_HAVE_VECTOR_SEARCH 1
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
        if (haystack[i] == needle.front() &&
            std::memcmp(haystack.data() + i, needle.data(), m) == 0) {
            return i;
        }
    }
    return npos;
}

#ifdef CLOAKWEAVE_HAVE_VECTOR_SEARCH
// The vector widths the search can use. candidates(p, ...) has bit k set when
// the needle's first byte stands at p + k and its last byte at p + k + m - 1;
// copy(out, p) copies the width's bytes from p to out.
struct Avx2 {
    static constexpr std::size_t width = 32;
    __attribute__((target("avx2"))) static std::uint64_t candidates(const char* p, std::size_t m,
                                                                    char first, char last) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1));
        const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(heads, _mm256_set1_epi8(first)),
                                              _mm256_cmpeq_epi8(tails, _mm256_set1_epi8(last)));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
    }
    __attribute__((target("avx2"))) static void copy(char* __restrict out, const char* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
};

struct Avx512 {
    static constexpr std::size_t width = 64;
    __attribute__((target("avx512bw"))) static std::uint64_t candidates(const char* p,
                                                                        std::size_t m, char first,
                                                                        char last) {
        const __mmask64 heads =
            _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(first));
        return _mm512_mask_cmpeq_epi8_mask(heads, _mm512_loadu_si512(p + m - 1),
                                           _mm512_set1_epi8(last));
    }
    __attribute__((target("avx512bw"))) static void copy(char* __restrict out, const char* p) {
        _mm512_storeu_si512(out, _mm512_loadu_si512(p));
    }
};

// Compares the needle's first and last bytes at four vectors of positions at
// a time and checks the bytes between only where both agree. On text that
// filter rarely passes, so the loop runs at close to memory speed. Text made
// to pass it at most positions would make the checks dominate, so once they
// become dense the rest of the text goes to memmem, which is linear in any case.
// With Copy, each group of positions is also copied to `out` as it is read.
//
// Needs at least Lanes::width candidate positions. The last step's window is
// moved back to end at the last position; the positions it checks twice had
// no match. Compiled only inlined into the functions below, which enable the
// instructions it uses.
template <class Lanes, bool Copy>
std::size_t search_with_lanes(char* __restrict out, std::string_view haystack,
                              std::string_view needle) noexcept {
    constexpr std::size_t w = Lanes::width;
    const char* text = haystack.data();
    const std::size_t m = needle.size();
    const std::size_t starts = haystack.size() - m + 1;
    const char first = needle.front();
    const char last = needle.back();

    std::size_t copied = 0;  // out[0, copied) holds text[0, copied)
    const auto found = [&](std::size_t pos) {
        if constexpr (Copy) {
            if (pos > copied) {
                put(out + copied, haystack.substr(copied, pos - copied));
            }
        }
        return pos;
    };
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
    for (; i + 4 * w <= starts; i += 4 * w) {
        const std::uint64_t bits[4] = {Lanes::candidates(text + i, m, first, last),
                                       Lanes::candidates(text + i + w, m, first, last),
                                       Lanes::candidates(text + i + 2 * w, m, first, last),
                                       Lanes::candidates(text + i + 3 * w, m, first, last)};
        if constexpr (Copy) {
            for (std::size_t k = 0; k < 4; ++k) {
                Lanes::copy(out + i + k * w, text + i + k * w);
            }
            copied = i + 4 * w;
        }
        if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            if (const std::size_t pos = check(i + k * w, bits[k]); pos != npos) {
                return found(pos);
            }
        }
        if (checks > 64 + i / 16) {
            return found(find_with_memmem(haystack, needle, i + 4 * w));
        }
    }
    while (i < starts) {
        const std::size_t window = i < starts - w ? i : starts - w;
        if (const std::size_t pos = check(window, Lanes::candidates(text + window, m, first, last));
            pos != npos) {
            return found(pos);
        }
        i = window + w;
    }
    return found(npos);
}

__attribute__((target("avx2"), flatten)) std::size_t find_with_avx2(
    std::string_view haystack, std::string_view needle) noexcept {
    return search_with_lanes<Avx2, false>(nullptr, haystack, needle);
}

__attribute__((target("avx2"), flatten)) std::size_t copy_with_avx2(
    char* out, std::string_view haystack, std::string_view needle) noexcept {
    return search_with_lanes<Avx2, true>(out, haystack, needle);
}

__attribute__((target("avx512bw"), flatten)) std::size_t find_with_avx512(
    std::string_view haystack, std::string_view needle) noexcept {
    return search_with_lanes<Avx512, false>(nullptr, haystack, needle);
}

__attribute__((target("avx512bw"), flatten)) std::size_t copy_with_avx512(
    char* out, std::string_view haystack, std::string_view needle) noexcept {
    return search_with_lanes<Avx512, true>(out, haystack, needle);
}
#endif

// The search for texts or machines without a vector path.
std::size_t find_without_vectors(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.size() > haystack.size()) {
        return npos;
    }
    if (needle.size() < 2 || haystack.size() - needle.size() >= 32) {
        return needle.empty() ? 0 : find_with_memmem(haystack, needle, 0);
    }
    return find_by_bytes(haystack, needle);
}

// Whether the vector path of `Lanes` can take this search.
template <class Lanes>
bool fits(std::string_view haystack, std::string_view needle) {
    return needle.size() >= 2 && haystack.size() >= needle.size() + Lanes::width - 1;
}

}  // namespace

std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept {
#ifdef CLOAKWEAVE_HAVE_VECTOR_SEARCH
    if (fits<Avx512>(haystack, needle) && __builtin_cpu_supports("avx512bw")) {
        return find_with_avx512(haystack, needle);
    }
    if (fits<Avx2>(haystack, needle) && __builtin_cpu_supports("avx2")) {
        return find_with_avx2(haystack, needle);
    }
#endif
    return find_without_vectors(haystack, needle);
}

std::size_t copy_until_literal(char* out, std::string_view text, std::string_view needle) noexcept {
#ifdef CLOAKWEAVE_HAVE_VECTOR_SEARCH
    if (fits<Avx512>(text, needle) && __builtin_cpu_supports("avx512bw")) {
        return copy_with_avx512(out, text, needle);
    }
    if (fits<Avx2>(text, needle) && __builtin_cpu_supports("avx2")) {
        return copy_with_avx2(out, text, needle);
    }
#endif
    const std::size_t pos = find_without_vectors(text, needle);
    put(out, text.substr(0, pos));
    return pos;
}

}  // namespace cloakweave
