#include <cstdint>
#include <cstring>

#include "text_edit.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLOAKWEAVE_HAVE_AVX2_SEARCH 1
#endif

namespace cloakweave {
namespace {

std::size_t find_with_memmem(const char* haystack, std::size_t size, std::string_view needle,
                             std::size_t offset) noexcept {
    const void* hit =
        memmem(haystack + offset, size - offset, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack)
               : std::string_view::npos;
}

#ifdef CLOAKWEAVE_HAVE_AVX2_SEARCH
// Compares the needle's first and last bytes against 64 candidate positions at a
// time and checks the middle bytes only where both agree. That filter rarely
// passes on text, so the loop runs at close to memory speed. Text crafted to
// make most positions candidates would make it slow, so once candidates become
// dense the remainder goes to memmem, whose running time is linear in any case.
__attribute__((target("avx2"))) std::size_t find_with_avx2(const char* haystack,
                                                            std::size_t size,
                                                            std::string_view needle) noexcept {
    const std::size_t m = needle.size();
    const char* middle = needle.data() + 1;
    const std::size_t middle_size = m - 2;
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    const std::size_t starts = size - m + 1;  // candidate start positions
    std::size_t checks = 0;
    std::size_t i = 0;
    for (; i + 64 <= starts; i += 64) {
        const char* p = haystack + i;
        const auto* heads = reinterpret_cast<const __m256i*>(p);
        const auto* tails = reinterpret_cast<const __m256i*>(p + m - 1);
        const __m256i lo = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(heads), first),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(tails), last));
        const __m256i hi =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(heads + 1), first),
                             _mm256_cmpeq_epi8(_mm256_loadu_si256(tails + 1), last));
        std::uint64_t candidates =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
            (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32);
        while (candidates != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctzll(candidates));
            if (std::memcmp(p + bit + 1, middle, middle_size) == 0) {
                return i + bit;
            }
            candidates &= candidates - 1;
            ++checks;
        }
        if (checks > 64 + i / 16) {
            return find_with_memmem(haystack, size, needle, i + 64);
        }
    }
    return find_with_memmem(haystack, size, needle, i);
}
#endif

}  // namespace

std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.size() > haystack.size()) {
        return std::string_view::npos;
    }
    if (needle.empty()) {
        return 0;
    }
#ifdef CLOAKWEAVE_HAVE_AVX2_SEARCH
    if (needle.size() >= 2 && haystack.size() >= 64 + needle.size() &&
        __builtin_cpu_supports("avx2")) {
        return find_with_avx2(haystack.data(), haystack.size(), needle);
    }
#endif
    return find_with_memmem(haystack.data(), haystack.size(), needle, 0);
}

}  // namespace cloakweave
