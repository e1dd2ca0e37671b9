// The out-of-line parts of the SQL scanner: the filling of a batch of tokens
// from 64-byte blocks, and the tokens that the blocks' masks do not delimit
// (quoted identifiers, comments, dollar quotes, parameters, E'...' strings).
// The bodies of those are searched with memchr and memmem, not byte by byte.
//
// Choices where the engines differ:
// - Block comments nest, as in the SQL standard, PostgreSQL and DuckDB;
//   SQLite ends a comment at its first */. Where the nested reading leaves
//   a comment open to the end of the text, which the nesting engines reject,
//   that comment and every one after it end at their first */ instead: the
//   text is SQLite's (`/* from exports/*.csv */` runs there alone).
// - A line comment ends at a line feed only, as in SQLite. PostgreSQL also
//   ends one at a lone carriage return, a line end that hardly any text
//   uses any more.
// - Dollar quotes ($$...$$, $tag$...$tag$) are PostgreSQL's and DuckDB's; a
//   $ followed by a digit is a parameter ($1) and opens no quote.
// - E'...' (or e'...') strings take backslash escapes, as PostgreSQL's do;
//   every other string only doubles its quote.
#include "sql_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cloakweave {
namespace {

// The bytes that start a word (A-Z a-z _ and bytes >= 0x80) and the digits,
// for the tables below.
constexpr bool starts_word(int c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

namespace byte_class {
namespace {

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t cls = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            cls = space;
        } else if (starts_word(c)) {
            cls = word_start | word_part;
        } else if (is_digit(c)) {
            cls = digit | word_part;
        } else if (c == '$') {
            cls = word_part;
        }
        t[static_cast<std::size_t>(c)] = cls;
    }
    return t;
}

}  // namespace

const std::array<std::uint8_t, 256> table = make_table();

}  // namespace byte_class

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t find_byte(std::string_view text, std::size_t from, char c) noexcept {
    if (from >= text.size()) {
        return npos;
    }
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

// The end of a string or identifier quoted by `quote` whose opening quote is
// at `open`, where a doubled quote stands for itself; npos when unterminated.
std::size_t quoted_end(std::string_view text, std::size_t open, char quote) noexcept {
    std::size_t i = open + 1;
    for (;;) {
        const std::size_t close = find_byte(text, i, quote);
        if (close == npos) {
            return npos;
        }
        if (close + 1 < text.size() && text[close + 1] == quote) {
            i = close + 2;
            continue;
        }
        return close + 1;
    }
}

// The end of a nested block comment that opens at `open`; npos when
// unterminated. Every opener and closer holds a '*', so the search jumps from
// one '*' to the next and looks at its neighbours.
std::size_t nested_comment_end(std::string_view text, std::size_t open) noexcept {
    std::size_t level = 1;
    std::size_t i = open + 2;  // past "/*"
    for (;;) {
        const std::size_t star = find_byte(text, i, '*');
        if (star == npos) {
            return npos;
        }
        if (star > i && text[star - 1] == '/') {  // "/*", its '/' not part of an earlier marker
            ++level;
            i = star + 1;
        } else if (star + 1 < text.size() && text[star + 1] == '/') {
            if (--level == 0) {
                return star + 2;
            }
            i = star + 2;
        } else {
            i = star + 1;
        }
    }
}

// The end of the block comment that opens at `open`; npos when unterminated.
// Comments nest until one is left open to the end of the text; `flat` is then
// set, and from that one on each ends at its first */. The nested search runs
// to the end of the text once at most, so the reading stays linear.
std::size_t block_comment_end(std::string_view text, std::size_t open, bool& flat) noexcept {
    if (!flat) {
        if (const std::size_t end = nested_comment_end(text, open); end != npos) {
            return end;
        }
        flat = true;
    }
    const std::size_t close = text.find("*/", open + 2);
    return close == npos ? npos : close + 2;
}

bool is_parameter_part(char c) noexcept {
    return byte_class::is(c, byte_class::word_start | byte_class::digit);
}

// The size of the dollar-quote delimiter ($$ or $tag$) at `dollar`, or 0 when
// none opens there. A tag is a word without '$' that starts with no digit.
std::size_t dollar_delimiter_size(std::string_view text, std::size_t dollar) noexcept {
    std::size_t i = dollar + 1;
    if (i < text.size() && byte_class::is(text[i], byte_class::word_start)) {
        while (i < text.size() && is_parameter_part(text[i])) {
            ++i;
        }
    }
    return i < text.size() && text[i] == '$' ? i + 1 - dollar : 0;
}

}  // namespace


namespace scan_parts {
namespace {

// Where a token that the masks do not delimit ends, and what it is.
struct Span {
    std::size_t end;
    TokenKind kind;
    bool unterminated;
};

// The E'...' string whose opening quote is at `quote`.
Span escape_string(std::string_view t, std::size_t quote) noexcept {
    std::size_t i = quote + 1;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
        } else if (t[i] != '\'') {
            ++i;
        } else if (i + 1 < t.size() && t[i + 1] == '\'') {
            i += 2;
        } else {
            return {i + 1, TokenKind::string, false};
        }
    }
    return {t.size(), TokenKind::string, true};
}

// The token that starts at `at` with " ` $ -- /* or E', which the masks
// leave to this reading; `flat_comments` as for block_comment_end. Kept out
// of line: the batch loops stay small.
[[gnu::noinline]] Span other_token(std::string_view t, std::size_t at, bool& flat_comments) noexcept {
    const char c = t[at];
    const char following = at + 1 < t.size() ? t[at + 1] : '\0';
    // A token that runs to `end`, or to the end of the text when `end` is npos.
    const auto run_to = [&](TokenKind kind, std::size_t end) {
        return Span{end == npos ? t.size() : end, kind, end == npos};
    };
    switch (c) {
        case '"':
        case '`':
            return run_to(TokenKind::quoted_identifier, quoted_end(t, at, c));
        case 'E':
        case 'e':
            return escape_string(t, at + 1);
        case '-':
            if (following == '-') {
                const std::size_t line_feed = find_byte(t, at + 2, '\n');
                return {line_feed == npos ? t.size() : line_feed, TokenKind::line_comment, false};
            }
            break;
        case '/':
            if (following == '*') {
                return run_to(TokenKind::block_comment, block_comment_end(t, at, flat_comments));
            }
            break;
        case '$':
            if (const std::size_t size = dollar_delimiter_size(t, at); size != 0) {
                const std::string_view delimiter = t.substr(at, size);
                const std::size_t body = at + size;
                const void* close = memmem(t.data() + body, t.size() - body, delimiter.data(),
                                           delimiter.size());
                return run_to(TokenKind::dollar_string,
                              close ? static_cast<std::size_t>(static_cast<const char*>(close) -
                                                               t.data()) +
                                          size
                                    : npos);
            }
            if (is_parameter_part(following)) {
                std::size_t end = at + 1;
                while (end < t.size() && is_parameter_part(t[end])) {
                    ++end;
                }
                return {end, TokenKind::parameter, false};
            }
            break;
        default:
            break;
    }
    return {at + 1, TokenKind::punctuation, false};
}

// The kind of a token that the masks delimit, by its first byte. A number
// that starts with '.' is told apart by the masks; the bytes whose tokens
// other_token reads get their kind from it.
constexpr std::array<std::uint8_t, 256> make_start_kinds() {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        TokenKind kind = TokenKind::punctuation;
        if (starts_word(c)) {
            kind = TokenKind::word;
        } else if (is_digit(c)) {
            kind = TokenKind::number;
        } else if (c == '\'') {
            kind = TokenKind::string;
        } else if (c == '(') {
            kind = TokenKind::open_paren;
        } else if (c == ')') {
            kind = TokenKind::close_paren;
        } else if (c == ';') {
            kind = TokenKind::semicolon;
        }
        kinds[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(kind);
    }
    return kinds;
}
alignas(64) constexpr std::array<std::uint8_t, 256> start_kinds = make_start_kinds();

// One block, classified: bit k of each mask is about the byte at k.
struct ByteClasses {
    std::uint64_t space;
    std::uint64_t word;    // letters, digits, _, $ and bytes >= 0x80
    std::uint64_t digit;
    std::uint64_t dot;
    std::uint64_t sign;    // + -
    std::uint64_t e;       // e E
    std::uint64_t quote;   // '
    std::uint64_t dollar;
    std::uint64_t opener;  // " ` and the first byte of -- and /* (with the byte after it)
};

// What the token marks are made from: byte classes, and pairs of a byte and
// the byte after it (the block's last byte pairs with the byte after the
// block).
struct Classes {
    std::uint64_t space;
    std::uint64_t word;
    std::uint64_t digit;
    std::uint64_t dot;
    // + or - before a digit, after an e or E or first in the block: where
    // an exponent's sign may be, which is seldom.
    std::uint64_t sign;
    std::uint64_t e;
    std::uint64_t quote;
    std::uint64_t dollar;
    std::uint64_t before_digit;  // a byte that a digit follows
    // A byte that a name follows: a letter, _ or a byte >= 0x80 that does
    // not open an E'...' string.
    std::uint64_t before_name;
    std::uint64_t opener;        // " ` and the first byte of -- and /*
    std::uint64_t e_quote;       // e or E before '
};

// Whether a name starts at `p`, as before_name has it; reads two bytes.
inline bool starts_name(const char* p) noexcept {
    return byte_class::is(p[0], byte_class::word_start) && !((p[0] | 0x20) == 'e' && p[1] == '\'');
}

// The bytes that a name follows, from the word bytes and E'...' openings of
// the block and the two bytes after it.
inline std::uint64_t before_names(std::uint64_t word, std::uint64_t digit, std::uint64_t dollar,
                                  std::uint64_t e_quote, const char* after) noexcept {
    return ((word & ~digit & ~dollar & ~e_quote) >> 1) | (std::uint64_t{starts_name(after)} << 63);
}

// The pairs, from the byte classes and the two bytes after the block.
Classes with_next(const ByteClasses& k, const char* after) noexcept {
    const char next = after[0];
    const auto followed_by = [](std::uint64_t m, bool next_in) {
        return (m >> 1) | (std::uint64_t{next_in} << 63);
    };
    const std::uint64_t before_digit = followed_by(k.digit, byte_class::is(next, byte_class::digit));
    const std::uint64_t e_quote = k.e & followed_by(k.quote, next == '\'');
    return {k.space,
            k.word,
            k.digit,
            k.dot,
            k.sign & before_digit & (k.e << 1 | 1),
            k.e,
            k.quote,
            k.dollar,
            before_digit,
            before_names(k.word, k.digit, k.dollar, e_quote, after),
            k.opener,
            e_quote};
}

ByteClasses classify_bytes(const char* p) noexcept {
    ByteClasses k{};
    for (unsigned i = 0; i < block_size; ++i) {
        const char c = p[i];
        const auto bit = [i](bool holds) { return std::uint64_t{holds} << i; };
        k.space |= bit(byte_class::is(c, byte_class::space));
        k.word |= bit(byte_class::is(c, byte_class::word_part));
        k.digit |= bit(byte_class::is(c, byte_class::digit));
        k.dot |= bit(c == '.');
        k.sign |= bit(c == '+' || c == '-');
        k.e |= bit((c | 0x20) == 'e');
        k.quote |= bit(c == '\'');
        k.dollar |= bit(c == '$');
        k.opener |= bit(c == '"' || c == '`' || (c == '-' && p[i + 1] == '-') ||
                        (c == '/' && p[i + 1] == '*'));
    }
    return k;
}

// The names that a batch lists the places of, when asked (Batch::names):
// those that the padding brings in (pad_col, pad_agg, dummy, dummy_cte, cw),
// COLUMNS, whose pattern may take them in, and the columns that SQLite and
// PostgreSQL give every table (rowid, oid, _rowid_; ctid, xmin, xmax, cmin,
// cmax, tableoid), which an added join may hide. A word may be one of them
// when its first three bytes fall in three sets of one of the eight groups
// below: the first byte in either case, the other two folded (bit 0x20 set,
// which leaves no byte but a letter or '_' first). Each set is every byte
// whose high and low four bits are among those of the bytes given, so that
// a byte's groups are the groups of its low four bits and of its high four
// bits, in both: two lookups in sixteen bytes, which a SIMD shuffle makes of
// 32 bytes at once. A few other words fit too ("tad", "roy"); the planner
// reads each word listed.
struct NameGroup {
    std::string_view first, second, third;  // lower case; empty: any byte
};
constexpr NameGroup name_groups[8] = {
    {"pt", "a", "db"},   // pad, tableoid
    {"d", "u", "m"},     // dummy
    {"c", "o", "l"},     // columns
    {"c", "w", ""},      // cw
    {"rx", "om", "wia"}, // rowid, xmin, xmax
    {"o", "i", "d"},     // oid
    {"_", "r", "o"},     // _rowid_
    {"c", "tm", "ia"},   // ctid, cmin, cmax
};

// The groups of the bytes at one place of a name, by their low and by their
// high four bits.
struct NameNibbles {
    std::array<std::uint8_t, 16> low{}, high{};
};

constexpr std::array<NameNibbles, 3> make_name_nibbles() {
    std::array<NameNibbles, 3> places{};
    for (std::size_t g = 0; g < std::size(name_groups); ++g) {
        const auto bit = static_cast<std::uint8_t>(1U << g);
        const std::string_view sets[3] = {name_groups[g].first, name_groups[g].second,
                                          name_groups[g].third};
        for (std::size_t at = 0; at < 3; ++at) {
            const auto add = [&](int byte) {
                places[at].low[static_cast<std::size_t>(byte & 0xf)] |= bit;
                places[at].high[static_cast<std::size_t>(byte >> 4)] |= bit;
            };
            if (sets[at].empty()) {
                for (int byte = 0; byte < 256; byte += 17) {  // every low and high half
                    add(byte);
                }
            }
            for (const char c : sets[at]) {
                if (at != 0) {
                    add(c | 0x20);
                } else {  // the first byte as it is: in both cases
                    add(c);
                    add(c >= 'a' && c <= 'z' ? c - 0x20 : c);
                }
            }
        }
    }
    return places;
}
constexpr std::array<NameNibbles, 3> name_nibbles = make_name_nibbles();

// The groups of the byte `c` at place `at` of a name.
constexpr std::uint8_t name_groups_of(std::size_t at, char c) noexcept {
    const auto byte = static_cast<unsigned char>(at == 0 ? c : c | 0x20);
    return name_nibbles[at].low[byte & 0xf] & name_nibbles[at].high[byte >> 4];
}

// Whether a word starting at `p` may be one of the listed names. Reads three
// bytes.
constexpr bool starts_listed_name(const char* p) noexcept {
    return (name_groups_of(0, p[0]) & name_groups_of(1, p[1]) & name_groups_of(2, p[2])) != 0;
}

std::uint64_t listed_names_bytes(const char* p) noexcept {
    std::uint64_t m = 0;
    for (unsigned i = 0; i < block_size; ++i) {
        m |= std::uint64_t{starts_listed_name(p + i)} << i;
    }
    return m;
}

// Bit k of the result is the parity of bits 0..k of `x`.
std::uint64_t prefix_xor_shifts(std::uint64_t x) noexcept {
    for (unsigned shift = 1; shift < 64; shift *= 2) {
        x ^= x << shift;
    }
    return x;
}

// Calls write(n, offset) with the offset of the n-th set bit of `m`: the
// first 12 always, which most blocks of SQL do not pass, so that the loop's
// end is seldom a branch to mispredict, then four at a time. Up to 11 calls
// past the last set bit are made too, with offset 64. (Sixteen always wrote
// more entries past the last than the branches they saved cost.)
template <class Write>
inline void each_bit_in_groups(std::uint64_t m, const Write& write) noexcept {
    const int count = std::popcount(m);
    const auto next = [&](int n) {
        write(n, std::countr_zero(m));
        m &= m - 1;
    };
    for (int n = 0; n < 12; ++n) {
        next(n);
    }
    for (int n = 12; n < count; n += 4) {
        for (int j = 0; j < 4; ++j) {
            next(n + j);
        }
    }
}

// Writes the positions of the set bits of `m`, counted from `at`, to `out`,
// and up to 11 entries past the last.
inline void write_positions(std::uint64_t m, std::size_t at, std::size_t* out) noexcept {
    each_bit_in_groups(m, [&](int n, int offset) { out[n] = at + static_cast<std::size_t>(offset); });
}

// Writes the positions of the tokens that start at the set bits of `m`, and
// their kinds by the block's byte there, as write_positions does. `p` has a
// byte past the block, which the entries past the last read.
inline void write_starts(std::uint64_t m, std::size_t at, const char* p, std::size_t* begins,
                         std::uint8_t* kinds) noexcept {
    each_bit_in_groups(m, [&](int n, int offset) {
        begins[n] = at + static_cast<std::size_t>(offset);
        kinds[n] = start_kinds[static_cast<unsigned char>(p[offset])];
    });
}

// Writes the depth of each of the `count` tokens whose kinds are at
// `kinds`, from `depth` (the depth after the token before them) on, and
// leaves `depth` after the last. A ')' at depth 0 leaves the depth 0: the
// depth is the level (opening minus closing parentheses, from `depth`) less
// the lowest level below 0 yet, which keeps the chain from one token to the
// next at one addition; a new lowest level is rare, and a branch.
inline void write_depths(const std::uint8_t* kinds, std::size_t count, std::size_t& depth,
                         std::size_t* out) noexcept {
    std::size_t level = depth;
    std::size_t lowest = 0;  // as a level below 0, in two's complement
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t open = kinds[k] == static_cast<std::uint8_t>(TokenKind::open_paren);
        const std::size_t close = kinds[k] == static_cast<std::uint8_t>(TokenKind::close_paren);
        level += open - close;
        const std::size_t here = level - open;
        if (static_cast<std::ptrdiff_t>(here) < static_cast<std::ptrdiff_t>(lowest)) [[unlikely]] {
            lowest = here;
        }
        out[k] = here - lowest;
    }
    depth = level - lowest;
}

// The ways to classify a block, find string parities and write positions
// and depths, one per instruction set; fill_with reads the text with any of
// them.
struct Portable {
    static Classes classify(const char* p) noexcept {
        return with_next(classify_bytes(p), p + block_size);
    }
    // The bytes of the block where starts_listed_name holds; the block has
    // two bytes after it.
    static std::uint64_t listed_names(const char* p) noexcept { return listed_names_bytes(p); }
    static std::uint64_t prefix_xor(std::uint64_t x) noexcept { return prefix_xor_shifts(x); }
    static void starts(std::uint64_t m, std::size_t at, const char* p, std::size_t* begins,
                       std::uint8_t* kinds) noexcept {
        write_starts(m, at, p, begins, kinds);
    }
    static void ends(std::uint64_t m, std::size_t at, std::size_t* out) noexcept {
        write_positions(m, at, out);
    }
    static void depths(const std::uint8_t* kinds, std::size_t count, std::size_t& depth,
                       std::size_t* out) noexcept {
        write_depths(kinds, count, depth, out);
    }
};

#if defined(__x86_64__)

// SSE2, which every x86-64 has.
ByteClasses classify_sse2(const char* p) noexcept {
    ByteClasses k{};
    for (unsigned i = 0; i < block_size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = [i](__m128i m) {
            return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << i;
        };
        const auto equal = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        // Unsigned x <= limit, for bytes.
        const auto at_most = [](__m128i x, char limit) {
            return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(limit)), x);
        };
        const __m128i letter =
            at_most(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 'z' - 'a');
        const __m128i digit = at_most(_mm_sub_epi8(v, _mm_set1_epi8('0')), '9' - '0');
        const __m128i minus = equal('-');
        // Bytes >= 0x80 have the sign bit, which movemask takes as it is.
        k.space |= bits(_mm_or_si128(equal(' '), at_most(_mm_sub_epi8(v, _mm_set1_epi8('\t')), '\r' - '\t')));
        k.word |= bits(_mm_or_si128(_mm_or_si128(letter, digit),
                                    _mm_or_si128(_mm_or_si128(equal('_'), equal('$')), v)));
        k.digit |= bits(digit);
        k.dot |= bits(equal('.'));
        k.sign |= bits(_mm_or_si128(equal('+'), minus));
        k.e |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')));
        k.quote |= bits(equal('\''));
        k.dollar |= bits(equal('$'));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const auto next_is = [&next](char c) { return _mm_cmpeq_epi8(next, _mm_set1_epi8(c)); };
        k.opener |= bits(_mm_or_si128(_mm_or_si128(equal('"'), equal('`')),
                                      _mm_or_si128(_mm_and_si128(minus, next_is('-')),
                                                   _mm_and_si128(equal('/'), next_is('*')))));
    }
    return k;
}

struct Sse2 : Portable {
    static Classes classify(const char* p) noexcept {
        return with_next(classify_sse2(p), p + block_size);
    }
};

#define CLOAKWEAVE_AVX2 gnu::target("avx2,bmi,bmi2,popcnt,pclmul")
#define CLOAKWEAVE_AVX512 \
    gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt,pclmul")

// The constant vectors of the AVX2 and AVX-512 builds, one value in every
// lane, read from memory. A broadcast from an immediate, which compilers make
// of a constant vector, costs instructions on every block (three in the AVX2
// build: a move, a move to a vector and the broadcast) and would take the
// shuffle port that the blocks keep busy; an empty asm hides the table, once
// for all of them, so that each constant is an operand read from memory.
constexpr std::array<std::uint8_t, 25> splat_bytes = {
    1, 2, 4, 8, 16, 32, 64, 128, '$', '0', 9, '-', '/', '*', '\'', 0, 0x0f, 'a', 'z' - 'a', '_',
    '.', '+', 'e', '"', '`'};
constexpr std::array<std::int32_t, 5> splat_ints = {1, 15, 0x7fffffff, 8, 9};

struct SplatTable {
    alignas(64) std::array<std::array<std::uint8_t, 64>, splat_bytes.size()> bytes;
    alignas(64) std::array<std::array<std::int32_t, 16>, splat_ints.size()> ints;
};
constexpr SplatTable splat_table = [] {
    SplatTable t{};
    for (std::size_t i = 0; i < splat_bytes.size(); ++i) {
        t.bytes[i].fill(splat_bytes[i]);
    }
    for (std::size_t i = 0; i < splat_ints.size(); ++i) {
        t.ints[i].fill(splat_ints[i]);
    }
    return t;
}();

inline const SplatTable& splats() noexcept {
    const SplatTable* table = &splat_table;
    asm("" : "+r"(table));
    return *table;
}
// The row of `value` in one of the tables above.
template <class T, std::size_t n>
constexpr std::size_t row_of(const std::array<T, n>& values, T value) {
    const auto at = std::find(values.begin(), values.end(), value);
    if (at == values.end()) {
        throw "a value without a row in the table";
    }
    return static_cast<std::size_t>(at - values.begin());
}

[[CLOAKWEAVE_AVX2]] inline std::uint64_t prefix_xor_clmul(std::uint64_t x) noexcept {
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)),
                                                 _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

[[CLOAKWEAVE_AVX2]] inline std::uint64_t bits32(__m256i m) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}
// The mask of a block from its two halves' vectors.
[[CLOAKWEAVE_AVX2]] inline std::uint64_t bits64(__m256i low, __m256i high) noexcept {
    return bits32(low) | bits32(high) << 32;
}
[[CLOAKWEAVE_AVX2]] inline __m256i load32(const char* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <char c>
[[CLOAKWEAVE_AVX2]] inline __m256i splat32() noexcept {
    constexpr std::size_t row = row_of(splat_bytes, static_cast<std::uint8_t>(c));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(splats().bytes[row].data()));
}
template <char c>
[[CLOAKWEAVE_AVX2]] inline __m256i equal32(__m256i v) noexcept {
    return _mm256_cmpeq_epi8(v, splat32<c>());
}
// Bit 0x20 set, as the keyword and name looks fold letters.
[[CLOAKWEAVE_AVX2]] inline __m256i fold32(__m256i v) noexcept {
    return _mm256_or_si256(v, splat32<0x20>());
}
[[CLOAKWEAVE_AVX2]] inline __m256i folded32(const char* p) noexcept { return fold32(load32(p)); }
// Unsigned x - low <= high - low, for bytes.
template <char low, char high>
[[CLOAKWEAVE_AVX2]] inline __m256i within32(__m256i x) noexcept {
    const __m256i offset = _mm256_sub_epi8(x, splat32<low>());
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, splat32<static_cast<char>(high - low)>()),
                             offset);
}
[[CLOAKWEAVE_AVX2]] inline __m256i space32(__m256i v) noexcept {
    return _mm256_or_si256(equal32<' '>(v), within32<'\t', '\r'>(v));
}
// Bytes >= 0x80 have the sign bit, which movemask takes as it is.
[[CLOAKWEAVE_AVX2]] inline __m256i word32(__m256i v, __m256i folded, __m256i digit) noexcept {
    return _mm256_or_si256(_mm256_or_si256(within32<'a', 'z'>(folded), digit),
                           _mm256_or_si256(_mm256_or_si256(equal32<'_'>(v), equal32<'$'>(v)), v));
}

// " ` and the first byte of -- and /*, from the bytes and the bytes after them.
[[CLOAKWEAVE_AVX2]] inline __m256i opener32(__m256i v, __m256i minus, __m256i next) noexcept {
    return _mm256_or_si256(
        _mm256_or_si256(equal32<'"'>(v), equal32<'`'>(v)),
        _mm256_or_si256(_mm256_and_si256(minus, equal32<'-'>(next)),
                        _mm256_and_si256(equal32<'/'>(v), equal32<'*'>(next))));
}

// Each class of both halves together, made a mask at once: the vectors live
// at a time stay few enough for the registers, where a half after a half
// spilled them.
[[CLOAKWEAVE_AVX2]] inline ByteClasses classify_avx2(const char* p) noexcept {
    const __m256i v0 = load32(p);
    const __m256i v1 = load32(p + 32);
    const __m256i next0 = load32(p + 1);
    const __m256i next1 = load32(p + 33);
    const __m256i folded0 = fold32(v0);
    const __m256i folded1 = fold32(v1);
    const __m256i digit0 = within32<'0', '9'>(v0);
    const __m256i digit1 = within32<'0', '9'>(v1);
    const __m256i minus0 = equal32<'-'>(v0);
    const __m256i minus1 = equal32<'-'>(v1);
    ByteClasses k;
    k.space = bits64(space32(v0), space32(v1));
    k.word = bits64(word32(v0, folded0, digit0), word32(v1, folded1, digit1));
    k.digit = bits64(digit0, digit1);
    k.dot = bits64(equal32<'.'>(v0), equal32<'.'>(v1));
    k.sign = bits64(_mm256_or_si256(equal32<'+'>(v0), minus0), _mm256_or_si256(equal32<'+'>(v1), minus1));
    k.e = bits64(equal32<'e'>(folded0), equal32<'e'>(folded1));
    k.quote = bits64(equal32<'\''>(v0), equal32<'\''>(v1));
    k.dollar = bits64(equal32<'$'>(v0), equal32<'$'>(v1));
    k.opener = bits64(opener32(v0, minus0, next0), opener32(v1, minus1, next1));
    return k;
}

// The nibble tables of one place of a name, each in both 16-byte halves, as
// the AVX2 shuffle looks up each half on its own.
struct NameNibbles32 {
    alignas(32) std::array<std::uint8_t, 32> low, high;
};
constexpr std::array<NameNibbles32, 3> name_nibbles32 = [] {
    std::array<NameNibbles32, 3> places{};
    for (std::size_t at = 0; at < 3; ++at) {
        for (std::size_t i = 0; i < 32; ++i) {
            places[at].low[i] = name_nibbles[at].low[i % 16];
            places[at].high[i] = name_nibbles[at].high[i % 16];
        }
    }
    return places;
}();

// The entries of `table` (the same 16 in both halves) at `nibbles`, each
// byte of which is below 16.
[[CLOAKWEAVE_AVX2]] inline __m256i looked_up(const std::array<std::uint8_t, 32>& table,
                                             __m256i nibbles) noexcept {
    return _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(table.data())),
                               nibbles);
}

// name_groups_of for 32 bytes at once, folded but for the first place.
[[CLOAKWEAVE_AVX2]] inline __m256i name_groups32(const NameNibbles32& tables,
                                                 __m256i bytes) noexcept {
    const __m256i nibble = splat32<0x0f>();
    return _mm256_and_si256(
        looked_up(tables.low, _mm256_and_si256(bytes, nibble)),
        looked_up(tables.high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
}

// The bytes of 32 where starts_listed_name does not hold.
[[CLOAKWEAVE_AVX2]] inline __m256i no_listed_names32(const char* p) noexcept {
    const __m256i groups = _mm256_and_si256(
        _mm256_and_si256(name_groups32(name_nibbles32[0], load32(p)),
                         name_groups32(name_nibbles32[1], folded32(p + 1))),
        name_groups32(name_nibbles32[2], folded32(p + 2)));
    return _mm256_cmpeq_epi8(groups, _mm256_setzero_si256());
}

[[CLOAKWEAVE_AVX2]] inline std::uint64_t listed_names_avx2(const char* p) noexcept {
    return ~bits64(no_listed_names32(p), no_listed_names32(p + 32));
}

// Writes the depths of the `count` tokens whose kinds are at `kinds`, as
// write_depths does, by the quick reading of the instruction set Isa unless
// a ')' meets depth 0 in the batch, where its exact reading is taken.
template <class Isa>
[[gnu::always_inline]] inline void quick_or_exact_depths(const std::uint8_t* kinds, std::size_t count,
                                                         std::size_t& depth, std::size_t* out) noexcept {
    if (count == 0) {
        return;
    }
    if (!Isa::depths_unclamped(kinds, count, depth, out)) [[unlikely]] {
        Isa::depths_exact(kinds, count, depth, out);
    }
    depth = out[count - 1] + static_cast<std::size_t>(
                                 kinds[count - 1] == static_cast<std::uint8_t>(TokenKind::open_paren));
}

// The 32-bit lanes of `v` moved `n` lanes up, the lowest `n` taken from
// `fill` (the permutation wraps them around; the blend replaces them).
template <int n>
[[CLOAKWEAVE_AVX2]] inline __m256i shifted_up8(__m256i v, __m256i fill) noexcept {
    const __m256i from = _mm256_setr_epi32(-n, 1 - n, 2 - n, 3 - n, 4 - n, 5 - n, 6 - n, 7 - n);
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, from), fill, (1 << n) - 1);
}
// The last 32-bit lane of `v` in every lane.
[[CLOAKWEAVE_AVX2]] inline __m256i last_everywhere8(__m256i v) noexcept {
    return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
}
// 1 in the 32-bit lanes that hold `kind`, else 0.
[[CLOAKWEAVE_AVX2]] inline __m256i ones_where8(__m256i kinds, TokenKind kind) noexcept {
    return _mm256_srli_epi32(_mm256_cmpeq_epi32(kinds, _mm256_set1_epi32(static_cast<int>(kind))), 31);
}
// Half `half` of the 32-bit lanes of `v`, widened to 64 bits, plus `add`.
[[CLOAKWEAVE_AVX2]] inline void write_wide8(std::size_t* out, __m128i lanes, __m256i add) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi64(add, _mm256_cvtepi32_epi64(lanes)));
}

struct Avx2 : Portable {
    [[CLOAKWEAVE_AVX2]] static Classes classify(const char* p) noexcept {
        return with_next(classify_avx2(p), p + block_size);
    }
    [[CLOAKWEAVE_AVX2]] static std::uint64_t listed_names(const char* p) noexcept {
        return listed_names_avx2(p);
    }
    [[CLOAKWEAVE_AVX2]] static std::uint64_t prefix_xor(std::uint64_t x) noexcept {
        return prefix_xor_clmul(x);
    }
    // The depths eight at a time, as Avx512::depths finds them sixteen.
    [[CLOAKWEAVE_AVX2]] static void depths(const std::uint8_t* kinds, std::size_t count,
                                           std::size_t& depth, std::size_t* out) noexcept {
        quick_or_exact_depths<Avx2>(kinds, count, depth, out);
    }
    // Avx512::depths_unclamped, eight at a time: the running sum of opens
    // minus closes within 128-bit halves by byte shifts, and across them by
    // one permutation. The lanes past the batch's last token are left out of
    // the test.
    [[CLOAKWEAVE_AVX2]] static bool depths_unclamped(const std::uint8_t* kinds, std::size_t count,
                                                     std::size_t depth, std::size_t* out) noexcept {
        constexpr std::size_t far = std::size_t{1} << 30;
        if (depth >= far) {
            return false;
        }
        const __m256i open = _mm256_set1_epi32(static_cast<int>(TokenKind::open_paren));
        const __m256i close = _mm256_set1_epi32(static_cast<int>(TokenKind::close_paren));
        const __m256i last = _mm256_set1_epi32(7);
        __m256i sum_before = _mm256_set1_epi32(static_cast<int>(depth));
        __m256i signs = _mm256_setzero_si256();
        for (std::size_t k = 0; k < count; k += 8) {
            const __m256i kind =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kinds + k)));
            const __m256i opens = _mm256_cmpeq_epi32(kind, open);  // -1 where the token opens
            __m256i sum = _mm256_sub_epi32(_mm256_cmpeq_epi32(kind, close), opens);
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 4));
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
            // The low half's last sum added to the high half.
            sum = _mm256_add_epi32(
                sum, _mm256_permute2x128_si256(_mm256_shuffle_epi32(sum, 0xff), sum, 0x08));
            sum = _mm256_add_epi32(sum, sum_before);
            const __m256i depth32 = _mm256_add_epi32(sum, opens);
            // Only the batch's tokens count: the kinds past the last are stale.
            const __m256i in_batch = _mm256_cmpgt_epi32(
                _mm256_set1_epi32(static_cast<int>(count - k)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            signs = _mm256_or_si256(signs, _mm256_and_si256(depth32, in_batch));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                _mm256_cvtepi32_epi64(_mm256_castsi256_si128(depth32)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 4),
                                _mm256_cvtepi32_epi64(_mm256_extracti128_si256(depth32, 1)));
            sum_before = _mm256_permutevar8x32_epi32(sum, last);
        }
        return _mm256_movemask_ps(_mm256_castsi256_ps(signs)) == 0;
    }
    // Avx512::depths_exact, eight at a time.
    [[CLOAKWEAVE_AVX2]] static void depths_exact(const std::uint8_t* kinds, std::size_t count,
                                                 std::size_t depth, std::size_t* out) noexcept {
        constexpr std::size_t near = 1024;
        const std::size_t held = depth < near ? depth : near;
        const __m256i held_depth = _mm256_set1_epi32(static_cast<int>(held));
        const __m256i rest = _mm256_set1_epi64x(static_cast<long long>(depth - held));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i most = _mm256_set1_epi32(0x7fffffff);
        __m256i opens_before = zero;   // every lane: 1 when the token before the chunk opens
        __m256i sum_before = zero;     // every lane: s of the token before the chunk
        __m256i lowest_before = most;  // every lane: m of the token before the chunk
        for (std::size_t k = 0; k < count; k += 8) {
            const __m256i kind =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kinds + k)));
            const __m256i opens = ones_where8(kind, TokenKind::open_paren);
            __m256i sum = _mm256_sub_epi32(shifted_up8<1>(opens, opens_before),
                                           ones_where8(kind, TokenKind::close_paren));
            sum = _mm256_add_epi32(sum, shifted_up8<1>(sum, zero));
            sum = _mm256_add_epi32(sum, shifted_up8<2>(sum, zero));
            sum = _mm256_add_epi32(sum, shifted_up8<4>(sum, zero));
            sum = _mm256_add_epi32(sum, sum_before);
            __m256i lowest = _mm256_min_epi32(sum, shifted_up8<1>(sum, most));
            lowest = _mm256_min_epi32(lowest, shifted_up8<2>(lowest, most));
            lowest = _mm256_min_epi32(lowest, shifted_up8<4>(lowest, most));
            lowest = _mm256_min_epi32(lowest, lowest_before);
            const __m256i depth32 =
                _mm256_max_epi32(_mm256_add_epi32(held_depth, sum), _mm256_sub_epi32(sum, lowest));
            write_wide8(out + k, _mm256_castsi256_si128(depth32), rest);
            write_wide8(out + k + 4, _mm256_extracti128_si256(depth32, 1), rest);
            opens_before = last_everywhere8(opens);
            sum_before = last_everywhere8(sum);
            lowest_before = last_everywhere8(lowest);
        }
    }
};

// The classes of the ASCII bytes as bits, in a table of 128 entries, for a
// lookup of 64 bytes at once; bytes >= 0x80 are word bytes.
namespace class_bit {
enum : std::uint8_t {
    space = 1, word = 2, digit = 4, dot = 8, sign = 16, e = 32, quote = 64, name_quote = 128,
};
}  // namespace class_bit

struct ClassTables {
    alignas(64) std::array<std::uint8_t, 128> first;
};

constexpr ClassTables make_class_tables() {
    const std::array<std::uint8_t, 256> byte_classes = byte_class::make_table();
    ClassTables t{};
    for (int i = 0; i < 128; ++i) {
        const char c = static_cast<char>(i);
        const std::uint8_t cls = byte_classes[static_cast<std::size_t>(i)];
        std::uint8_t first = 0;
        first |= (cls & byte_class::space) ? class_bit::space : 0;
        first |= (cls & byte_class::word_part) ? class_bit::word : 0;
        first |= (cls & byte_class::digit) ? class_bit::digit : 0;
        first |= c == '.' ? class_bit::dot : 0;
        first |= c == '+' || c == '-' ? class_bit::sign : 0;
        first |= c == 'e' || c == 'E' ? class_bit::e : 0;
        first |= c == '\'' ? class_bit::quote : 0;
        first |= c == '"' || c == '`' ? class_bit::name_quote : 0;
        t.first[static_cast<std::size_t>(i)] = first;
    }
    return t;
}
constexpr ClassTables class_tables = make_class_tables();

template <std::uint8_t byte>
[[CLOAKWEAVE_AVX512]] inline __m512i bytes_of() noexcept {
    constexpr std::size_t row = row_of(splat_bytes, byte);
    return _mm512_load_si512(splats().bytes[row].data());
}
template <std::int32_t value>
[[CLOAKWEAVE_AVX512]] inline __m512i ints_of() noexcept {
    constexpr std::size_t row = row_of(splat_ints, value);
    return _mm512_load_si512(splats().ints[row].data());
}

template <std::uint8_t bit>
[[CLOAKWEAVE_AVX512]] inline std::uint64_t with_bit(__m512i classes) noexcept {
    return _mm512_test_epi8_mask(classes, bytes_of<bit>());
}
template <char c>
[[CLOAKWEAVE_AVX512]] inline std::uint64_t equal64(__m512i v) noexcept {
    return _mm512_cmpeq_epi8_mask(v, bytes_of<static_cast<std::uint8_t>(c)>());
}
// The bytes of `v` that equal `c`, among `among`.
template <char c>
[[CLOAKWEAVE_AVX512]] inline std::uint64_t equal64(std::uint64_t among, __m512i v) noexcept {
    return _mm512_mask_cmpeq_epi8_mask(among, v, bytes_of<static_cast<std::uint8_t>(c)>());
}

// The classes by a table lookup of the 64 bytes, the pairs by comparing the
// 64 bytes that follow them, read one byte on.
[[CLOAKWEAVE_AVX512]] inline Classes classify_avx512(const char* p) noexcept {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    const __m512i classes = _mm512_mask_mov_epi8(
        _mm512_permutex2var_epi8(_mm512_load_si512(class_tables.first.data()), v,
                                 _mm512_load_si512(class_tables.first.data() + 64)),
        _mm512_movepi8_mask(v), bytes_of<class_bit::word>());
    Classes k;
    k.space = with_bit<class_bit::space>(classes);
    k.word = with_bit<class_bit::word>(classes);
    k.digit = with_bit<class_bit::digit>(classes);
    k.dot = with_bit<class_bit::dot>(classes);
    k.e = with_bit<class_bit::e>(classes);
    k.quote = with_bit<class_bit::quote>(classes);
    k.dollar = equal64<'$'>(v);
    k.before_digit =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(next, bytes_of<'0'>()), bytes_of<'9' - '0'>());
    k.sign = _mm512_mask_test_epi8_mask(k.before_digit & (k.e << 1 | 1), classes,
                                        bytes_of<class_bit::sign>());
    k.opener = with_bit<class_bit::name_quote>(classes) | equal64<'-'>(equal64<'-'>(v), next) |
               equal64<'*'>(equal64<'/'>(v), next);
    k.e_quote = equal64<'\''>(k.e, next);
    k.before_name = before_names(k.word, k.digit, k.dollar, k.e_quote, p + block_size);
    return k;
}

alignas(64) constexpr std::array<std::uint8_t, block_size> byte_indexes = [] {
    std::array<std::uint8_t, block_size> indexes{};
    for (std::size_t i = 0; i < block_size; ++i) {
        indexes[i] = static_cast<std::uint8_t>(i);
    }
    return indexes;
}();

// Eight positions: `at` plus the bytes of the low half of `offsets`. (The
// zero-masked forms of the widening and of the lane extraction below are
// the plain ones, without the undefined source vector that a compiler may
// warn of as unset.)
[[CLOAKWEAVE_AVX512]] inline void write8(std::size_t* out, __m512i at, __m128i offsets) noexcept {
    _mm512_storeu_si512(out, _mm512_add_epi64(at, _mm512_maskz_cvtepu8_epi64(0xff, offsets)));
}
// Lane `lane` (16 bytes) of `v`.
template <int lane>
[[CLOAKWEAVE_AVX512]] inline __m128i lane_of(__m512i v) noexcept {
    return _mm512_maskz_extracti32x4_epi32(0xf, v, lane);
}
// The positions of two lanes' bytes, from `out` on.
template <int lane>
[[CLOAKWEAVE_AVX512]] inline void write16(std::size_t* out, __m512i at, __m512i offsets) noexcept {
    const __m128i bytes = lane_of<lane>(offsets);
    write8(out, at, bytes);
    write8(out + 8, at, _mm_unpackhi_epi64(bytes, bytes));
}

// What a token does to the parenthesis level, by its kind (the low four
// bits of it, which is all a permutation of 32-bit lanes reads).
alignas(64) constexpr std::array<std::int32_t, 16> paren_steps = [] {
    std::array<std::int32_t, 16> steps{};
    steps[static_cast<std::size_t>(TokenKind::open_paren)] = 1;
    steps[static_cast<std::size_t>(TokenKind::close_paren)] = -1;
    return steps;
}();

// 1 in the 32-bit lanes that hold `kind`, else 0.
template <TokenKind kind>
[[CLOAKWEAVE_AVX512]] inline __m512i ones_where(__m512i kinds) noexcept {
    return _mm512_maskz_mov_epi32(
        _mm512_cmpeq_epi32_mask(kinds, ints_of<static_cast<std::int32_t>(kind)>()), ints_of<1>());
}
// The 32-bit lanes of `v` moved `n` lanes up, the lowest taken from the top
// of `below`.
template <int n>
[[CLOAKWEAVE_AVX512]] inline __m512i shifted_up(__m512i v, __m512i below) noexcept {
    return _mm512_maskz_alignr_epi32(0xffff, v, below, 16 - n);
}
// The last 32-bit lane of `v` in every lane.
[[CLOAKWEAVE_AVX512]] inline __m512i last_everywhere(__m512i v) noexcept {
    return _mm512_maskz_permutexvar_epi32(0xffff, ints_of<15>(), v);
}
// Half `half` of the 32-bit lanes of `v`, widened to 64 bits, plus `add`.
template <int half>
[[CLOAKWEAVE_AVX512]] inline void write_wide(std::size_t* out, __m512i v, __m512i add) noexcept {
    const __m256i lanes = _mm512_maskz_extracti64x4_epi64(0xf, v, half);
    _mm512_storeu_si512(out, _mm512_add_epi64(add, _mm512_maskz_cvtepi32_epi64(0xff, lanes)));
}
// Half `half` of the 32-bit lanes of `v`, widened to 64 bits.
template <int half>
[[CLOAKWEAVE_AVX512]] inline void write_wide(std::size_t* out, __m512i v) noexcept {
    const __m256i lanes = _mm512_maskz_extracti64x4_epi64(0xf, v, half);
    _mm512_storeu_si512(out, _mm512_maskz_cvtepi32_epi64(0xff, lanes));
}

struct Avx512 {
    [[CLOAKWEAVE_AVX512]] static Classes classify(const char* p) noexcept { return classify_avx512(p); }
    // The AVX2 look, which this build runs too: one piece of code lists the
    // places of names for both.
    [[CLOAKWEAVE_AVX512]] static std::uint64_t listed_names(const char* p) noexcept {
        return listed_names_avx2(p);
    }
    [[CLOAKWEAVE_AVX512]] static std::uint64_t prefix_xor(std::uint64_t x) noexcept {
        return prefix_xor_clmul(x);
    }
    // The offsets of the set bits, packed into bytes by one compress, then
    // widened to positions eight at a time: 24 always, which covers nearly
    // every block of SQL text without a branch to mispredict, the rest
    // when there are more.
    [[CLOAKWEAVE_AVX512]] static void ends(std::uint64_t m, std::size_t at, std::size_t* out) noexcept {
        const __m512i offsets = _mm512_maskz_compress_epi8(m, _mm512_load_si512(byte_indexes.data()));
        const __m512i base = _mm512_set1_epi64(static_cast<long long>(at));
        write16<0>(out, base, offsets);
        const __m128i second = lane_of<1>(offsets);
        write8(out + 16, base, second);
        if (std::popcount(m) > 24) {
            write8(out + 24, base, _mm_unpackhi_epi64(second, second));
            write16<2>(out + 32, base, offsets);
            write16<3>(out + 48, base, offsets);
        }
    }
    // The depths of 16 tokens at a time.
    [[CLOAKWEAVE_AVX512]] static void depths(const std::uint8_t* kinds, std::size_t count,
                                             std::size_t& depth, std::size_t* out) noexcept {
        quick_or_exact_depths<Avx512>(kinds, count, depth, out);
    }
    // The depths when no ')' of the batch meets depth 0, as nearly always:
    // then a token's depth is D + a - o, for a the running sum of "opens"
    // minus "closes" up to the token and with it, and o whether it opens.
    // The steps come from a table by kind. False when a depth so found is
    // below 0, where a ')' met depth 0 and depths_exact must be taken (the
    // lanes past the last token read kinds too, which can only make that
    // more often).
    [[CLOAKWEAVE_AVX512]] static bool depths_unclamped(const std::uint8_t* kinds, std::size_t count,
                                                       std::size_t depth, std::size_t* out) noexcept {
        // Far more than a batch can add: the sums fit in 32 bits.
        constexpr std::size_t far = std::size_t{1} << 30;
        if (depth >= far) {
            return false;
        }
        const __m512i zero = _mm512_setzero_si512();
        const __m512i steps = _mm512_load_si512(paren_steps.data());
        __m512i sum_before = _mm512_set1_epi32(static_cast<int>(depth));  // D + a of the token before
        __m512i signs = zero;  // the depths or-ed together: negative when one is
        for (std::size_t k = 0; k < count; k += 16) {
            const __m512i kind = _mm512_maskz_cvtepu8_epi32(
                0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + k)));
            const __m512i step = _mm512_maskz_permutexvar_epi32(0xffff, kind, steps);
            __m512i sum = _mm512_add_epi32(step, shifted_up<1>(step, zero));
            sum = _mm512_add_epi32(sum, shifted_up<2>(sum, zero));
            sum = _mm512_add_epi32(sum, shifted_up<4>(sum, zero));
            sum = _mm512_add_epi32(sum, shifted_up<8>(sum, zero));
            sum = _mm512_add_epi32(sum, sum_before);
            const __m512i opens = _mm512_maskz_max_epi32(0xffff, step, zero);
            const __m512i depth32 = _mm512_sub_epi32(sum, opens);
            signs = _mm512_or_si512(signs, depth32);
            write_wide<0>(out + k, depth32);
            write_wide<1>(out + k + 8, depth32);
            sum_before = last_everywhere(sum);
        }
        return _mm512_cmplt_epi32_mask(signs, zero) == 0;
    }
    // The depths however the parentheses fall. With s the running sum of
    // "the token before opens" minus "this token closes" over the batch, and
    // m the running minimum of s, a token's depth is max(D + s, s - m) for
    // the depth D before the batch: the depth that no ')' at depth 0 has cut
    // short, or the rise since the lowest point. Only D may be large, and
    // when it is, the first term wins; so the sums are taken in 32 bits with
    // D held below 1024, and the rest of D added back.
    [[CLOAKWEAVE_AVX512]] static void depths_exact(const std::uint8_t* kinds, std::size_t count,
                                                   std::size_t depth, std::size_t* out) noexcept {
        constexpr std::size_t near = 1024;
        const std::size_t held = depth < near ? depth : near;
        const __m512i held_depth = _mm512_set1_epi32(static_cast<int>(held));
        const __m512i rest = _mm512_set1_epi64(static_cast<long long>(depth - held));
        const __m512i zero = _mm512_setzero_si512();
        const __m512i most = ints_of<0x7fffffff>();
        __m512i opens_before = zero;   // lane 15: 1 when the token before the chunk opens
        __m512i sum_before = zero;     // every lane: s of the token before the chunk
        __m512i lowest_before = most;  // every lane: m of the token before the chunk
        for (std::size_t k = 0; k < count; k += 16) {
            const __m512i kind = _mm512_maskz_cvtepu8_epi32(
                0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + k)));
            const __m512i opens = ones_where<TokenKind::open_paren>(kind);
            __m512i sum = _mm512_sub_epi32(shifted_up<1>(opens, opens_before),
                                           ones_where<TokenKind::close_paren>(kind));
            sum = _mm512_add_epi32(sum, shifted_up<1>(sum, zero));
            sum = _mm512_add_epi32(sum, shifted_up<2>(sum, zero));
            sum = _mm512_add_epi32(sum, shifted_up<4>(sum, zero));
            sum = _mm512_add_epi32(sum, shifted_up<8>(sum, zero));
            sum = _mm512_add_epi32(sum, sum_before);
            __m512i lowest = _mm512_maskz_min_epi32(0xffff, sum, shifted_up<1>(sum, most));
            lowest = _mm512_maskz_min_epi32(0xffff, lowest, shifted_up<2>(lowest, most));
            lowest = _mm512_maskz_min_epi32(0xffff, lowest, shifted_up<4>(lowest, most));
            lowest = _mm512_maskz_min_epi32(0xffff, lowest, shifted_up<8>(lowest, most));
            lowest = _mm512_maskz_min_epi32(0xffff, lowest, lowest_before);
            const __m512i depth32 =
                _mm512_maskz_max_epi32(0xffff, _mm512_add_epi32(held_depth, sum), _mm512_sub_epi32(sum, lowest));
            write_wide<0>(out + k, depth32, rest);
            write_wide<1>(out + k + 8, depth32, rest);
            opens_before = opens;
            sum_before = last_everywhere(sum);
            lowest_before = last_everywhere(lowest);
        }
    }
    // The kinds by a table lookup of every byte (bytes >= 0x80 start words),
    // packed by the same compress.
    [[CLOAKWEAVE_AVX512]] static void starts(std::uint64_t m, std::size_t at, const char* p,
                                             std::size_t* begins, std::uint8_t* kinds) noexcept {
        ends(m, at, begins);
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i low = _mm512_load_si512(start_kinds.data());
        const __m512i high = _mm512_load_si512(start_kinds.data() + 64);
        const __m512i by_byte =
            _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(low, v, high), _mm512_movepi8_mask(v),
                                 bytes_of<static_cast<std::uint8_t>(TokenKind::word)>());
        _mm512_storeu_si512(kinds, _mm512_maskz_compress_epi8(m, by_byte));
    }
};

#endif  // __x86_64__

// The token marks of a block, from its classes: where tokens start and end
// (one past their last byte) as far as the masks delimit them, and where the
// first token starts that they do not.
struct Marks {
    std::uint64_t starts;
    std::uint64_t ends;
    std::uint64_t others;       // starts of the tokens that other_token reads
    std::uint64_t dot_numbers;  // starts of numbers that begin with '.'
    std::uint64_t name_starts;  // starts, and the names after a joining dot
    Carry carry;                // for the block that follows, when none of `others`
};

// The marks of the block's bytes from `from` on. `from` is 0 and `c` tells
// about the bytes before, or `from` follows a token that other_token read
// and `c` is empty. The marks are exact before the first bit of `others`.
template <class Isa>
inline Marks marks(const Classes& k, unsigned from, const Carry& c,
                   std::uint64_t qualify) noexcept {
    const std::uint64_t in_reach = ~std::uint64_t{0} << from;
    // A mask shifted one byte on, with the bit of the byte before the block.
    const auto after = [](std::uint64_t m, std::uint64_t before) { return (m << 1) | before; };
    // Strings: from the opening quote up to the closing one, which a parity
    // of the quotes tells; a doubled quote closes the string and opens it
    // again, so the bytes of one string token stay one run.
    const std::uint64_t quote = k.quote & in_reach;
    const std::uint64_t inside = Isa::prefix_xor(quote) ^ c.in_string;
    const std::uint64_t string = inside | quote;
    const std::uint64_t code = in_reach & ~string;
    // Words and numbers. A run of word bytes, dots and exponent signs holds
    // words and one-byte dots and signs up to its first number start (a digit
    // that starts a word, or a dot before a digit); the number takes the rest
    // of the run. A sign is in a run when it stands between an 'e' after a
    // digit or dot, and a digit; it counts only inside a number. (A byte
    // before one in code is in code too, unless it closes a string, and no
    // closing quote is a digit, dot or 'e'.)
    const std::uint64_t word_byte = k.word & code;
    const std::uint64_t dot = k.dot & code;
    std::uint64_t sign = 0;
    if (k.sign != 0) [[unlikely]] {
        sign = k.sign & code & after(k.e, c.e) & ((k.digit | k.dot) << 2 | c.digit_or_dot);
    }
    const std::uint64_t run = word_byte | dot | sign;
    const std::uint64_t word_before = after(word_byte, c.word_byte);
    const std::uint64_t number_starts = (k.digit & code & ~word_before) | (dot & k.before_digit);
    // The part of each run before its first number start: adding the run's
    // first bit carries through it and stops at the number start. A run that
    // goes on from a number has no such part.
    const std::uint64_t rest = run & ~number_starts;
    const std::uint64_t before_number = rest & ~(rest + (rest & ~after(run, c.number)));
    const std::uint64_t number = run & ~before_number;
    // With qualified names asked for, a dot between a word and a name joins
    // them into one word (in a number, it is the number's).
    const std::uint64_t joins = dot & word_before & k.before_name & before_number & qualify;
    const std::uint64_t word = before_number & (word_byte | joins);
    // A byte goes on with the token of the byte before when both are of one
    // string, word or number; every other token byte starts a token.
    const std::uint64_t token = string | (code & ~k.space);
    const std::uint64_t goes_on = (string & after(string, c.string)) |
                                  (word & after(word, c.word)) | (number & after(number, c.number));
    Marks out;
    out.starts = token & ~goes_on;
    out.ends = after(token, c.token) & ~goes_on;
    out.dot_numbers = out.starts & number & dot;
    out.name_starts = out.starts | after(joins, c.joins);
    out.others = (k.opener & code) | ((k.dollar | k.e_quote) & code & ~word_before & ~number);
    out.carry.in_string = 0 - (inside >> 63);
    out.carry.token = token >> 63;
    out.carry.string = string >> 63;
    out.carry.word = word >> 63;
    out.carry.number = number >> 63;
    out.carry.word_byte = word_byte >> 63;
    out.carry.e = k.e >> 63;
    out.carry.digit_or_dot = (k.digit | k.dot) >> 62;
    out.carry.joins = joins >> 63;
    return out;
}

// Writes the tokens that start at the bits of `starts` and end at those of
// `ends`, in the block at `at` whose bytes are at `p`, after the `begun`
// begins and `ended` ends of the batch, and counts them in.
template <class Isa>
inline void write_marked(std::uint64_t starts, std::uint64_t ends, std::uint64_t dot_numbers,
                         std::size_t at, const char* p, Batch& b, std::size_t& begun,
                         std::size_t& ended) noexcept {
    Isa::starts(starts, at, p, b.begins + begun, b.kinds + begun);
    Isa::ends(ends, at, b.ends + ended);
    for (std::uint64_t dots = dot_numbers & starts; dots != 0; dots &= dots - 1) {
        const std::uint64_t before = starts & ((dots & (0 - dots)) - 1);
        b.kinds[begun + static_cast<std::size_t>(std::popcount(before))] =
            static_cast<std::uint8_t>(TokenKind::number);
    }
    begun += static_cast<std::size_t>(std::popcount(starts));
    ended += static_cast<std::size_t>(std::popcount(ends));
}

// Adds the places of the set bits of `m`, in the block at `at`, to the
// batch's places of names: seldom any.
inline void note_names(std::uint64_t m, std::size_t at, Batch& b) noexcept {
    for (; m != 0 && b.name_count < name_room; m &= m - 1) {
        b.names[b.name_count++] = at + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (m != 0) {
        b.name_count = name_room + 1;
    }
}

// Fills the batch from the text with one instruction set's reading of
// blocks. Tokens are written as the block's masks mark them: a token's
// begin when its start is seen, its end when its end is, which may be blocks
// later; the k-th begin and the k-th end are one token's.
template <class Isa>
inline std::size_t fill_with(std::string_view text, Batch& b) noexcept {
    const std::size_t size = text.size();
    std::size_t begun = 0;
    std::size_t ended = 0;
    if (b.open_token) {
        b.begins[0] = b.begins[b.filled];
        b.kinds[0] = b.kinds[b.filled];
        begun = 1;
    }
    std::size_t at = b.at;
    Carry carry = b.carry;
    const bool look_for_names = b.look_for_padding_names;
    b.name_count = 0;
    const std::uint64_t qualify = b.qualified_names ? ~std::uint64_t{0} : 0;
    // The last block, with spaces after the text, and two more bytes so that
    // every block has two bytes after it.
    alignas(64) char padded[2 * block_size];
    while (ended < batch_tokens && at < size) {
        const char* p = text.data() + at;
        if (size - at <= block_size + 1) {
            std::memcpy(padded, p, size - at);
            std::memset(padded + (size - at), ' ', sizeof padded - (size - at));
            p = padded;
        }
        // The blocks keep too few loads in flight for the hardware to fetch a
        // long text ahead of them; a hint sixteen blocks on does (at some
        // 30 ns a block, eight were too few to cover a fetch from memory).
        __builtin_prefetch(text.data() + std::min(at + 16 * block_size, size));
        const Classes k = Isa::classify(p);
        const std::uint64_t listed_names = look_for_names ? Isa::listed_names(p) : 0;
        // The block's tokens are written up to its end, and the reading
        // goes on with the next block.
        const auto to_block_end = [&](const Marks& marked) {
            note_names(listed_names & marked.name_starts, at, b);
            write_marked<Isa>(marked.starts, marked.ends, marked.dot_numbers, at, p, b, begun, ended);
            carry = marked.carry;
            at += block_size;
        };
        Marks m = marks<Isa>(k, 0, carry, qualify);
        if (m.others == 0) [[likely]] {
            to_block_end(m);
            continue;
        }
        // Tokens that the masks do not delimit: the marks hold up to the
        // first, which is read on its own, and go on after it.
        for (;;) {
            const int other = std::countr_zero(m.others);
            note_names(listed_names & m.name_starts & ((std::uint64_t{1} << other) - 1), at, b);
            write_marked<Isa>(m.starts & ((std::uint64_t{1} << other) - 1),
                              m.ends & ((std::uint64_t{2} << other) - 1), m.dot_numbers, at, p, b,
                              begun, ended);
            // Every token before it has ended.
            const Span span = other_token(text, at + static_cast<std::size_t>(other), b.flat_comments);
            if (look_for_names && span.kind == TokenKind::quoted_identifier) {
                note_names(std::uint64_t{1} << other, at, b);
            }
            b.begins[begun] = at + static_cast<std::size_t>(other);
            b.kinds[begun] = static_cast<std::uint8_t>(
                static_cast<std::uint8_t>(span.kind) | (span.unterminated ? Batch::unterminated_bit : 0));
            b.ends[ended] = span.end;
            ++begun;
            ++ended;
            carry = Carry{};
            if (span.end - at >= block_size) {  // the reading goes on after it
                at = span.end;
                break;
            }
            m = marks<Isa>(k, static_cast<unsigned>(span.end - at), carry, qualify);
            if (m.others == 0) {
                to_block_end(m);
                break;
            }
        }
    }
    if (at >= size && begun > ended) {  // the text ends the token last begun
        b.ends[ended] = size;
        if (carry.in_string != 0) {
            b.kinds[ended] |= Batch::unterminated_bit;
        }
        ++ended;
        carry = Carry{};
    }
    Isa::depths(b.kinds, ended, b.depth, b.depths);
    b.filled = ended;
    b.open_token = begun > ended;
    b.at = at;
    b.carry = carry;
    return ended;
}

// The entries, each compiled for its instruction set with everything it
// calls inlined (but other_token).
[[gnu::flatten]] std::size_t fill_portable(std::string_view text, Batch& batch) noexcept {
    return fill_with<Portable>(text, batch);
}
#if defined(__x86_64__)
[[gnu::flatten]] std::size_t fill_sse2(std::string_view text, Batch& batch) noexcept {
    return fill_with<Sse2>(text, batch);
}
[[CLOAKWEAVE_AVX2, gnu::flatten]] std::size_t fill_avx2(std::string_view text, Batch& batch) noexcept {
    return fill_with<Avx2>(text, batch);
}
[[CLOAKWEAVE_AVX512, gnu::flatten]] std::size_t fill_avx512(std::string_view text,
                                                           Batch& batch) noexcept {
    return fill_with<Avx512>(text, batch);
}
#endif

// The entries that this machine can run, best first.
struct Fills {
    Fill fills[4];
    std::size_t count = 0;
};

Fills fills_on_this_machine() noexcept {
    Fills f{};
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool base = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul");
    if (base && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2")) {
        f.fills[f.count++] = fill_avx512;
    }
    if (base && __builtin_cpu_supports("avx2")) {
        f.fills[f.count++] = fill_avx2;
    }
    f.fills[f.count++] = fill_sse2;
#endif
    f.fills[f.count++] = fill_portable;
    return f;
}

const Fills& fills_here_once() noexcept {
    static const Fills fills = fills_on_this_machine();
    return fills;
}

}  // namespace

bool may_start_listed_name(std::string_view text, std::size_t at) noexcept {
    char bytes[3] = {' ', ' ', ' '};  // as a batch reads past the text's end
    for (std::size_t i = 0; i < 3 && at + i < text.size(); ++i) {
        bytes[i] = text[at + i];
    }
    return starts_listed_name(bytes);
}

std::span<const Fill> fills_here() noexcept {
    const Fills& f = fills_here_once();
    return {f.fills, f.count};
}

std::size_t fill(std::string_view text, Batch& batch) noexcept {
    static const Fill best = fills_here_once().fills[0];
    return best(text, batch);
}

}  // namespace scan_parts
}  // namespace cloakweave
