// Scanning text for the first match of a pattern: the literal search behind
// the paddings, the search for a name in any case behind structural padding
// and the line-break check behind the LIMIT rewrite share one vector loop.
#include <cstdint>
#include <cstring>

#include "sql_scanner.hpp"
#include "text_edit.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLOAKWEAVE_HAVE_VECTOR_SCAN 1
#endif

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The two patterns. Each gives the bytes a match spans, its candidates at a
// vector of positions (for a vector width `Lanes`), whether a candidate is a
// match, and a plain search for texts and machines without a vector path.

// The first occurrence of a literal `needle`. Candidates are positions where
// its first and last bytes stand; they rarely pass on text.
struct Literal {
    std::string_view needle;

    std::size_t span() const { return needle.size(); }
    bool vectorizable() const { return needle.size() >= 2; }

    template <class Lanes>
    std::uint64_t candidates(const char* p) const {
        return Lanes::both(p, needle.front(), p + needle.size() - 1, needle.back());
    }
    bool matches_at(const char* p) const {
        return std::memcmp(p + 1, needle.data() + 1, needle.size() - 2) == 0;
    }

    std::size_t find(std::string_view text, std::size_t from = 0) const {
        if (needle.size() > text.size() - from) {
            return npos;
        }
        if (needle.empty()) {
            return from;
        }
        if (text.size() - from - needle.size() < 32) {
            // Too short for memmem's set-up to pay off.
            for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
                if (text[i] == needle.front() &&
                    std::memcmp(text.data() + i, needle.data(), needle.size()) == 0) {
                    return i;
                }
            }
            return npos;
        }
        const void* hit = memmem(text.data() + from, text.size() - from, needle.data(),
                                 needle.size());
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                   : npos;
    }
};

// A byte with bit 0x20 set: an ASCII letter in lower case, whatever its case.
constexpr char folded(char c) { return static_cast<char>(c | 0x20); }

// The first occurrence of `name` as a whole word of `text` (no word byte
// right before or after it), with its ASCII letters in any case (and bytes
// that differ from the name's only in bit 0x20, which a caller that needs
// letters checks), that passes the caller's test. Candidates are positions
// where its first and last bytes stand, so folded; a name that is part of a
// longer word is no match, so that a short name costs no call for each word
// that holds it.
struct FoldedWord {
    std::string_view name;
    std::string_view text;  // the whole text the searched part lies in
    MatchTest test;

    std::size_t span() const { return name.size(); }
    bool vectorizable() const { return !name.empty(); }

    template <class Lanes>
    std::uint64_t candidates(const char* p) const {
        return Lanes::both_folded(p, folded(name.front()), p + name.size() - 1,
                                  folded(name.back()));
    }
    bool matches_at(const char* p) const {
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            if (folded(p[i]) != folded(name[i])) {
                return false;
            }
        }
        const char* end = p + name.size();
        return (p == text.data() || !byte_class::is(p[-1], byte_class::word_part)) &&
               (end == text.data() + text.size() ||
                !byte_class::is(*end, byte_class::word_part)) &&
               test.holds(test.context, static_cast<std::size_t>(p - text.data()));
    }

    std::size_t find(std::string_view part, std::size_t from = 0) const {
        for (std::size_t i = from; !name.empty() && i + name.size() <= part.size(); ++i) {
            if (folded(part[i]) == folded(name.front()) &&
                folded(part[i + name.size() - 1]) == folded(name.back()) &&
                matches_at(part.data() + i)) {
                return i;
            }
        }
        return npos;
    }
};

// The first line feed or carriage return: every candidate is a match.
struct LineBreak {
    std::size_t span() const { return 1; }
    bool vectorizable() const { return true; }

    template <class Lanes>
    std::uint64_t candidates(const char* p) const {
        return Lanes::either(p, '\n', '\r');
    }
    bool matches_at(const char*) const { return true; }

    std::size_t find(std::string_view text, std::size_t from = 0) const {
        const char* begin = text.data() + from;
        const std::size_t size = text.size() - from;
        const void* lf = size > 0 ? std::memchr(begin, '\n', size) : nullptr;
        const std::size_t before_lf =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
        const void* cr = before_lf > 0 ? std::memchr(begin, '\r', before_lf) : nullptr;
        if (cr) {
            return from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        }
        return lf ? from + before_lf : npos;
    }
};

#ifdef CLOAKWEAVE_HAVE_VECTOR_SCAN
// The vector widths. both(p, a, q, b) has bit k set where p[k] == a and
// q[k] == b, both_folded the same of the bytes with bit 0x20 set; either(p,
// a, b) where p[k] is a or b.
struct Avx2 {
    static constexpr std::size_t width = 32;
    __attribute__((target("avx2"))) static __m256i load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2"))) static std::uint64_t bits(__m256i mask) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
    }
    __attribute__((target("avx2"))) static std::uint64_t both(const char* p, char a, const char* q,
                                                              char b) {
        return bits(_mm256_and_si256(_mm256_cmpeq_epi8(load(p), _mm256_set1_epi8(a)),
                                     _mm256_cmpeq_epi8(load(q), _mm256_set1_epi8(b))));
    }
    __attribute__((target("avx2"))) static std::uint64_t both_folded(const char* p, char a,
                                                                     const char* q, char b) {
        const __m256i fold = _mm256_set1_epi8(0x20);
        return bits(_mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_or_si256(load(p), fold), _mm256_set1_epi8(a)),
            _mm256_cmpeq_epi8(_mm256_or_si256(load(q), fold), _mm256_set1_epi8(b))));
    }
    __attribute__((target("avx2"))) static std::uint64_t either(const char* p, char a, char b) {
        const __m256i bytes = load(p);
        return bits(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(a)),
                                    _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b))));
    }
};

struct Avx512 {
    static constexpr std::size_t width = 64;
    __attribute__((target("avx512bw"))) static std::uint64_t both(const char* p, char a,
                                                                  const char* q, char b) {
        const __mmask64 heads = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(a));
        return _mm512_mask_cmpeq_epi8_mask(heads, _mm512_loadu_si512(q), _mm512_set1_epi8(b));
    }
    __attribute__((target("avx512bw"))) static std::uint64_t both_folded(const char* p, char a,
                                                                         const char* q, char b) {
        const __m512i fold = _mm512_set1_epi8(0x20);
        const __mmask64 heads = _mm512_cmpeq_epi8_mask(
            _mm512_or_si512(_mm512_loadu_si512(p), fold), _mm512_set1_epi8(a));
        return _mm512_mask_cmpeq_epi8_mask(heads, _mm512_or_si512(_mm512_loadu_si512(q), fold),
                                           _mm512_set1_epi8(b));
    }
    __attribute__((target("avx512bw"))) static std::uint64_t either(const char* p, char a,
                                                                    char b) {
        const __m512i bytes = _mm512_loadu_si512(p);
        return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(a)) |
               _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(b));
    }
};

// Finds the first match at four vectors of positions per step. Should
// candidates that are no match become dense (text crafted against the
// filter), the rest goes to the pattern's plain search, which is linear in
// any case.
//
// Needs at least Lanes::width candidate positions. The last step's window is
// moved back to end at the last position; the positions it checks twice had
// no match. Compiled only inlined into the functions below, which enable the
// instructions it uses.
template <class Lanes, class Pattern>
std::size_t scan_with(std::string_view text, const Pattern& pattern) {
    constexpr std::size_t w = Lanes::width;
    const std::size_t starts = text.size() - pattern.span() + 1;

    std::size_t misses = 0;
    const auto first_match = [&](std::size_t i, std::uint64_t bits) {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (pattern.matches_at(text.data() + pos)) {
                return pos;
            }
            ++misses;
        }
        return npos;
    };

    std::size_t i = 0;
    for (; i + 4 * w <= starts; i += 4 * w) {
        const char* p = text.data() + i;
        const std::uint64_t bits[4] = {
            pattern.template candidates<Lanes>(p), pattern.template candidates<Lanes>(p + w),
            pattern.template candidates<Lanes>(p + 2 * w),
            pattern.template candidates<Lanes>(p + 3 * w)};
        if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            if (const std::size_t pos = first_match(i + k * w, bits[k]); pos != npos) {
                return pos;
            }
        }
        if (misses > 64 + i / 16) {
            return pattern.find(text, i + 4 * w);
        }
    }
    while (i < starts) {
        const std::size_t window = i < starts - w ? i : starts - w;
        const std::uint64_t bits = pattern.template candidates<Lanes>(text.data() + window);
        if (const std::size_t pos = first_match(window, bits); pos != npos) {
            return pos;
        }
        i = window + w;
    }
    return npos;
}

template <class Pattern>
__attribute__((target("avx2"), flatten)) std::size_t scan_with_avx2(std::string_view text,
                                                                     const Pattern& pattern) {
    return scan_with<Avx2>(text, pattern);
}

template <class Pattern>
__attribute__((target("avx512bw"), flatten)) std::size_t scan_with_avx512(
    std::string_view text, const Pattern& pattern) {
    return scan_with<Avx512>(text, pattern);
}
#endif

// The widest vector path that this machine and this text allow.
template <class Pattern>
std::size_t scan(std::string_view text, const Pattern& pattern) {
#ifdef CLOAKWEAVE_HAVE_VECTOR_SCAN
    const auto fits = [&](std::size_t width) {
        return pattern.vectorizable() && text.size() >= pattern.span() + width - 1;
    };
    if (fits(Avx512::width) && __builtin_cpu_supports("avx512bw")) {
        return scan_with_avx512(text, pattern);
    }
    if (fits(Avx2::width) && __builtin_cpu_supports("avx2")) {
        return scan_with_avx2(text, pattern);
    }
#endif
    return pattern.find(text);
}

}  // namespace

std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept {
    return scan(haystack, Literal{needle});
}

std::size_t find_word_folded(std::string_view text, std::size_t from, std::size_t to,
                             std::string_view name, MatchTest test) noexcept {
    const std::size_t found = scan(text.substr(from, to - from), FoldedWord{name, text, test});
    return found == npos ? npos : from + found;
}

std::size_t find_line_break(std::string_view text) noexcept {
    return scan(text, LineBreak{});
}

}  // namespace cloakweave
