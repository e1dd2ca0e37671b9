// What a scan from the start of the text would know at a position, found
// without the scan for the common text whose only quoted text is '...'
// strings and that holds no comment. One pass of 64-byte bit masks reads the
// text backward from the position: a quote flips code and string, so the
// position is in code when an even number of quotes stand before it, and a
// parenthesis before it is in code when an even number stand between the two.
#include <bit>
#include <cstdint>
#include <cstring>

#include "sql_scanner.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CLOAKWEAVE_HAVE_AVX512_MASKS 1
#endif

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t block = 64;

// Bit k of each mask is about byte k of a 64-byte block.
struct Masks {
    std::uint64_t quote;   // '
    std::uint64_t exotic;  // " ` $ \: quoted text and escapes the parity cannot follow
    std::uint64_t dash;    // -
    std::uint64_t slash;   // /
    std::uint64_t star;    // *
    std::uint64_t open;    // (
    std::uint64_t close;   // )
};

#if defined(__SSE2__)
Masks masks_of(const char* p) noexcept {
    Masks m{};
    for (std::size_t k = 0; k < block; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const auto equal = [&](char c) {
            return std::uint64_t{static_cast<std::uint16_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))))}
                   << k;
        };
        m.quote |= equal('\'');
        m.exotic |= equal('"') | equal('`') | equal('$') | equal('\\');
        m.dash |= equal('-');
        m.slash |= equal('/');
        m.star |= equal('*');
        m.open |= equal('(');
        m.close |= equal(')');
    }
    return m;
}
#else
Masks masks_of(const char* p) noexcept {
    Masks m{};
    for (std::size_t k = 0; k < block; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        switch (p[k]) {
            case '\'': m.quote |= bit; break;
            case '"': case '`': case '$': case '\\': m.exotic |= bit; break;
            case '-': m.dash |= bit; break;
            case '/': m.slash |= bit; break;
            case '*': m.star |= bit; break;
            case '(': m.open |= bit; break;
            case ')': m.close |= bit; break;
            default: break;
        }
    }
    return m;
}
#endif

#ifdef CLOAKWEAVE_HAVE_AVX512_MASKS
__attribute__((target("avx512bw"))) std::uint64_t equal_avx512(__m512i bytes,
                                                                                 char c) {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
}

__attribute__((target("avx512bw"))) Masks masks_of_avx512(const char* p) noexcept {
    const __m512i bytes = _mm512_loadu_si512(p);
    return {equal_avx512(bytes, '\''),
            equal_avx512(bytes, '"') | equal_avx512(bytes, '`') | equal_avx512(bytes, '$') |
                equal_avx512(bytes, '\\'),
            equal_avx512(bytes, '-'),
            equal_avx512(bytes, '/'),
            equal_avx512(bytes, '*'),
            equal_avx512(bytes, '('),
            equal_avx512(bytes, ')')};
}
#endif

// Bit k: the parity of the bits of `bits` above k (for k not itself set).
std::uint64_t parity_above(std::uint64_t bits) noexcept {
    bits ^= bits >> 1;
    bits ^= bits >> 2;
    bits ^= bits >> 4;
    bits ^= bits >> 8;
    bits ^= bits >> 16;
    bits ^= bits >> 32;
    return bits;
}

// Reads the code parentheses of a block from its last byte back, with
// `closes` ')' after the block still unmatched: the position of the first
// '(' that none of them matches, or npos, and `closes` left as it stands
// before the block.
std::size_t innermost_open(std::uint64_t opens, std::uint64_t closes_here, std::size_t begin,
                           std::size_t& closes) noexcept {
    for (std::uint64_t parens = opens | closes_here; parens != 0;) {
        const int k = 63 - std::countl_zero(parens);
        const std::uint64_t bit = std::uint64_t{1} << k;
        parens &= ~bit;
        if ((opens & bit) == 0) {
            ++closes;
        } else if (closes == 0) {
            return begin + static_cast<std::size_t>(k);
        } else {
            --closes;
        }
    }
    return npos;
}

// Compiled only inlined into the functions below, which choose the
// instructions of `Classify`.
template <Masks (*Classify)(const char*)>
PrefixState read_back(std::string_view text, std::size_t pos) noexcept {
    PrefixState state{true, true, npos};
    bool odd = false;              // quotes between the block and pos
    std::size_t closes = 0;        // code ')' between the block and pos not yet matched
    bool higher_dash = false;      // the byte after the block is a '-' before pos
    bool higher_star = false;      // ... a '*'
    for (std::size_t end = pos; end > 0;) {
        const std::size_t begin = end > block ? end - block : 0;
        const std::size_t size = end - begin;
        Masks m;
        if (size == block) {
            m = Classify(text.data() + begin);
        } else {
            // The first bytes of the text, read from a copy: its padding is
            // a byte of no mask.
            char padded[block];
            std::memset(padded, ' ', block);
            std::memcpy(padded, text.data() + begin, size);
            m = Classify(padded);
        }
        // The block's last byte pairs with the first of the block above.
        const std::uint64_t last = std::uint64_t{1} << (size - 1);
        const std::uint64_t dash_after = (m.dash >> 1) | (higher_dash ? last : 0);
        const std::uint64_t star_after = (m.star >> 1) | (higher_star ? last : 0);
        if (m.exotic != 0 || (m.dash & dash_after) != 0 || (m.slash & star_after) != 0) {
            return {false, false, npos};
        }
        if (state.open == npos && (m.open | m.close) != 0) {
            const std::uint64_t in_string = parity_above(m.quote) ^ (odd ? ~std::uint64_t{0} : 0);
            const std::uint64_t opens = m.open & ~in_string;
            const std::uint64_t closes_here = m.close & ~in_string;
            if (opens == 0) {
                closes += static_cast<std::size_t>(std::popcount(closes_here));
            } else {
                state.open = innermost_open(opens, closes_here, begin, closes);
            }
        }
        odd ^= (std::popcount(m.quote) & 1) != 0;
        higher_dash = (m.dash & 1) != 0;
        higher_star = (m.star & 1) != 0;
        end = begin;
    }
    state.in_code = !odd;
    return state;
}

PrefixState read_back_plain(std::string_view text, std::size_t pos) noexcept {
    return read_back<masks_of>(text, pos);
}

#ifdef CLOAKWEAVE_HAVE_AVX512_MASKS
__attribute__((target("avx512bw"), flatten)) PrefixState read_back_avx512(std::string_view text,
                                                                 std::size_t pos) noexcept {
    return read_back<masks_of_avx512>(text, pos);
}
#endif

}  // namespace

PrefixState prefix_state(std::string_view text, std::size_t pos) noexcept {
#ifdef CLOAKWEAVE_HAVE_AVX512_MASKS
    if (__builtin_cpu_supports("avx512bw")) {
        return read_back_avx512(text, pos);
    }
#endif
    return read_back_plain(text, pos);
}

}  // namespace cloakweave
