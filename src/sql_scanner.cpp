// The less common tokens of the SQL scanner: quoted text, comments, dollar
// quotes, numbers and single bytes. The bodies of quoted text and comments
// are searched with memchr and memmem, not byte by byte.
//
// Choices where the engines differ:
// - Block comments nest, as in the SQL standard, PostgreSQL and DuckDB.
//   SQLite ends a comment at the first */; the readings differ only for a
//   comment that holds /*, which is an error on the nesting engines.
// - A line comment ends at a line feed only. PostgreSQL also ends one at a
//   lone carriage return, SQLite does not; a lone CR is no line end today.
// - Dollar quotes ($$...$$, $tag$...$tag$) are PostgreSQL's and DuckDB's; a
//   $ followed by a digit is a parameter ($1) and opens no quote.
// - E'...' (or e'...') strings take backslash escapes, as PostgreSQL's do;
//   every other string only doubles its quote.
#include "sql_scanner.hpp"

#include <cstring>

namespace cloakweave {
namespace byte_class {
namespace {

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t cls = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            cls |= space;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) {
            cls |= word_start | word_part;
        }
        if (c >= '0' && c <= '9') {
            cls |= digit | word_part;
        }
        if (c == '$') {
            cls |= word_part;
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

std::size_t SqlScanner::skip_number(std::size_t i) const noexcept {
    const std::string_view t = text_;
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

bool SqlScanner::skip_escape_string() noexcept {
    const std::string_view t = text_;
    std::size_t i = pos_ + 1;  // past the opening quote
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
        } else if (t[i] == '\'') {
            if (i + 1 < t.size() && t[i + 1] == '\'') {
                i += 2;
            } else {
                pos_ = i + 1;
                return true;
            }
        } else {
            ++i;
        }
    }
    pos_ = t.size();
    return false;
}

void SqlScanner::read_other(Token& token) noexcept {
    const std::string_view t = text_;
    const std::size_t at = pos_;
    const char c = t[at];
    const char following = at + 1 < t.size() ? t[at + 1] : '\0';
    // Reads a token that runs to `end`, or to the end of the text when `end` is npos.
    const auto run_to = [&](TokenKind kind, std::size_t end) {
        token.kind = kind;
        token.unterminated = end == npos;
        pos_ = end == npos ? t.size() : end;
    };
    switch (c) {
        case '\'':
            run_to(TokenKind::string, quoted_end(t, at, '\''));
            return;
        case '"':
        case '`':
            run_to(TokenKind::quoted_identifier, quoted_end(t, at, c));
            return;
        case '-':
            if (following == '-') {
                const std::size_t line_feed = find_byte(t, at + 2, '\n');
                token.kind = TokenKind::line_comment;
                pos_ = line_feed == npos ? t.size() : line_feed;
                return;
            }
            break;
        case '/':
            if (following == '*') {
                run_to(TokenKind::block_comment, block_comment_end(t, at));
                return;
            }
            break;
        case '$':
            if (const std::size_t size = dollar_delimiter_size(t, at); size != 0) {
                const std::string_view delimiter = t.substr(at, size);
                const std::size_t body = at + size;
                const void* close = memmem(t.data() + body, t.size() - body, delimiter.data(),
                                           delimiter.size());
                run_to(TokenKind::dollar_string,
                       close ? static_cast<std::size_t>(static_cast<const char*>(close) - t.data()) + size
                             : npos);
                return;
            }
            if (is_parameter_part(following)) {
                std::size_t end = at + 1;
                while (end < t.size() && is_parameter_part(t[end])) {
                    ++end;
                }
                token.kind = TokenKind::parameter;
                pos_ = end;
                return;
            }
            break;
        case '.':
            if (byte_class::is(following, byte_class::digit)) {
                token.kind = TokenKind::number;
                pos_ = skip_number(at + 1);
                return;
            }
            break;
        case '(':
            token.kind = TokenKind::open_paren;
            ++depth_;
            pos_ = at + 1;
            return;
        case ')':
            token.kind = TokenKind::close_paren;
            if (depth_ > 0) {
                --depth_;
            }
            token.depth = depth_;
            pos_ = at + 1;
            return;
        case ';':
            token.kind = TokenKind::semicolon;
            pos_ = at + 1;
            return;
        default:
            break;
    }
    token.kind = TokenKind::punctuation;
    pos_ = at + 1;
}

}  // namespace cloakweave
