// The out-of-line parts of the SQL scanner: the classification of 64-byte
// blocks, and the tokens that the blocks' masks do not delimit (quoted text,
// comments, dollar quotes, parameters, numbers with a fraction). The bodies
// of quoted text and comments are searched with memchr and memmem, not byte
// by byte.
//
// Choices where the engines differ:
// - Block comments nest, as in the SQL standard, PostgreSQL and DuckDB.
//   SQLite ends a comment at the first */; the readings differ only for a
//   comment that holds /*, which is an error on the nesting engines.
// - A line comment ends at a line feed only, as in SQLite. PostgreSQL also
//   ends one at a lone carriage return, a line end that hardly any text
//   uses any more.
// - Dollar quotes ($$...$$, $tag$...$tag$) are PostgreSQL's and DuckDB's; a
//   $ followed by a digit is a parameter ($1) and opens no quote.
// - E'...' (or e'...') strings take backslash escapes, as PostgreSQL's do;
//   every other string only doubles its quote.
#include "sql_scanner.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cloakweave {
namespace byte_class {
namespace {

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t cls = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            cls |= space | blank;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) {
            cls |= word_start | word_part | word;
        } else if (c >= '0' && c <= '9') {
            cls |= digit | word_part | number;
        } else if (c == '(') {
            cls |= open;
        } else if (c == ')') {
            cls |= close;
        } else if (c == ';') {
            cls |= semicolon;
        } else if (c == '$') {
            cls |= word_part | other;
        } else if (c == '\'' || c == '"' || c == '`' || c == '-' || c == '/') {
            cls |= other;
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
std::size_t block_comment_end(std::string_view text, std::size_t open) noexcept {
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

#if defined(__SSE2__)
namespace {

// The bit masks of the white-space bytes, of the word bytes and of the
// bytes that may continue a token (. + - ') among 16.
struct Classes16 {
    std::uint32_t blank;
    std::uint32_t word;
    std::uint32_t continuing;
};

Classes16 classify(const char* p) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned x <= limit, for bytes.
    const auto at_most = [](__m128i x, char limit) {
        return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(limit)), x);
    };
    const auto equal = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const __m128i blank =
        _mm_or_si128(equal(' '), at_most(_mm_sub_epi8(bytes, _mm_set1_epi8('\t')), '\r' - '\t'));
    const __m128i letter =
        at_most(_mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 'z' - 'a');
    const __m128i digit = at_most(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), '9' - '0');
    // Bytes >= 0x80 have the sign bit, which movemask takes as it is.
    const __m128i word = _mm_or_si128(_mm_or_si128(letter, digit),
                                      _mm_or_si128(_mm_or_si128(equal('_'), equal('$')), bytes));
    const __m128i continuing =
        _mm_or_si128(_mm_or_si128(equal('.'), equal('+')), _mm_or_si128(equal('-'), equal('\'')));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(blank)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(word)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(continuing))};
}

}  // namespace
#endif

namespace scan_parts {

Block first_block(std::string_view text, std::size_t from) noexcept {
    for (std::size_t at = from; at < text.size(); at += block_size) {
        const std::size_t available = text.size() - at;
        const char* p = text.data() + at;
        // A short last block is read from a copy; its bytes past the text
        // belong to no token.
        char padded[block_size];
        std::uint64_t in_text = ~std::uint64_t{0};
        if (available < block_size) {
            std::memcpy(padded, p, available);
            std::memset(padded + available, ' ', block_size - available);
            p = padded;
            in_text = (std::uint64_t{1} << available) - 1;
        }
        std::uint64_t blank = 0;
        std::uint64_t word = 0;
        std::uint64_t continuing = 0;
#if defined(__SSE2__)
        for (std::size_t k = 0; k < block_size; k += 16) {
            const Classes16 classes = classify(p + k);
            blank |= std::uint64_t{classes.blank} << k;
            word |= std::uint64_t{classes.word} << k;
            continuing |= std::uint64_t{classes.continuing} << k;
        }
#else
        for (std::size_t k = 0; k < block_size; ++k) {
            const char c = p[k];
            blank |= std::uint64_t{byte_class::is(c, byte_class::space)} << k;
            word |= std::uint64_t{byte_class::is(c, byte_class::word_part)} << k;
            continuing |= std::uint64_t{c == '.' || c == '+' || c == '-' || c == '\''} << k;
        }
#endif
        // A token starts on a byte that is not white space, unless it goes
        // on a run of word bytes; the first byte of the block follows the
        // end of a token. It ends where no word byte follows; a word that
        // reaches the block's last byte is checked by next().
        const std::uint64_t token_bytes = ~blank & in_text;
        const std::uint64_t starts = token_bytes & ~(word & (word << 1));
        if (starts != 0) {
            const std::uint64_t ends = token_bytes & ~(word & (word >> 1));
            const std::uint64_t last = std::uint64_t{1} << (block_size - 1);
            return {at, starts, ends, ends & ((continuing >> 1) | continuing | last)};
        }
    }
    return {text.size(), 0, 0, 0};
}

std::size_t word_end(std::string_view text, std::size_t i) noexcept {
    while (i < text.size() && byte_class::is(text[i], byte_class::word_part)) {
        ++i;
    }
    return i;
}

std::size_t number_end(std::string_view t, std::size_t i) noexcept {
    while (i < t.size()) {
        const char c = t[i];
        if (byte_class::is(c, byte_class::word_part) || c == '.') {
            ++i;
        } else if ((c == '+' || c == '-') && (t[i - 1] | 0x20) == 'e' && i + 1 < t.size() &&
                   byte_class::is(t[i + 1], byte_class::digit) &&
                   (byte_class::is(t[i - 2], byte_class::digit) || t[i - 2] == '.')) {
            // The sign of an exponent, as in 1e-5. An 'e' is never a number's
            // first byte, so t[i - 2] is inside the number.
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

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

Span other_token(std::string_view t, std::size_t at) noexcept {
    const char c = t[at];
    const char following = at + 1 < t.size() ? t[at + 1] : '\0';
    // A token that runs to `end`, or to the end of the text when `end` is npos.
    const auto run_to = [&](TokenKind kind, std::size_t end) {
        return Span{end == npos ? t.size() : end, kind, end == npos};
    };
    switch (c) {
        case '\'':
            return run_to(TokenKind::string, quoted_end(t, at, '\''));
        case '"':
        case '`':
            return run_to(TokenKind::quoted_identifier, quoted_end(t, at, c));
        case '-':
            if (following == '-') {
                const std::size_t line_feed = find_byte(t, at + 2, '\n');
                return {line_feed == npos ? t.size() : line_feed, TokenKind::line_comment, false};
            }
            break;
        case '/':
            if (following == '*') {
                return run_to(TokenKind::block_comment, block_comment_end(t, at));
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

}  // namespace scan_parts
}  // namespace cloakweave
