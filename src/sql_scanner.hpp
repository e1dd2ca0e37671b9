// A forward tokenizer for SQL text: it tells code from string literals,
// quoted identifiers and comments, and counts parenthesis depth, so that an
// edit can be placed where the statement's structure says it belongs. It
// knows no grammar: which tokens form a clause is up to each operation.
//
// Tokens are read one at a time by next(), in text order, without allocation;
// white space between tokens belongs to no token. The reading is linear in
// the text and never recurses. Text that is not SQL still yields tokens: every
// byte that is not white space belongs to exactly one token.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cloakweave {

enum class TokenKind : std::uint8_t {
    word,               // identifier or keyword: letters, digits, _, $ and bytes >= 0x80
    quoted_identifier,  // "..." with "" inside, or `...` with `` inside
    string,             // '...' with '' inside, or E'...' with backslash escapes too
    dollar_string,      // $tag$...$tag$ (the tag may be empty)
    number,             // starts with a digit, or with '.' and a digit
    parameter,          // $ and a name or number that opens no dollar quote: $1, $name
    line_comment,       // -- up to the line feed, which is not part of it
    block_comment,      // /* ... */, nested
    open_paren,
    close_paren,
    semicolon,
    punctuation,        // any other byte, one per token
};

struct Token {
    TokenKind kind;
    // A string, quoted identifier or block comment that the text ends inside.
    bool unterminated;
    std::size_t begin;  // byte span [begin, end) in the text
    std::size_t end;
    // Parenthesis depth around the token. The two parentheses of a pair get
    // the depth outside them, the tokens between them one more.
    std::size_t depth;

    std::size_t size() const noexcept { return end - begin; }
    bool is_comment() const noexcept {
        return kind == TokenKind::line_comment || kind == TokenKind::block_comment;
    }
};

// The byte classes of the scan, one table lookup per byte.
namespace byte_class {
enum : std::uint8_t {
    space = 1,       // space, \t, \n, \v, \f, \r
    word_start = 2,  // A-Z a-z _ and bytes >= 0x80
    word_part = 4,   // word_start, digits and $
    digit = 8,
};
extern const std::array<std::uint8_t, 256> table;
inline bool is(char c, std::uint8_t cls) noexcept {
    return (table[static_cast<unsigned char>(c)] & cls) != 0;
}
}  // namespace byte_class

class SqlScanner {
public:
    explicit SqlScanner(std::string_view text) noexcept
        : text_(text), pos_(0), depth_(0) {}

    // Reads the next token into `token`; false at the end of the text.
    bool next(Token& token) noexcept {
        const std::size_t size = text_.size();
        const char* const data = text_.data();
        while (pos_ < size && byte_class::is(data[pos_], byte_class::space)) {
            ++pos_;
        }
        if (pos_ == size) {
            return false;
        }
        token.begin = pos_;
        token.unterminated = false;
        token.depth = depth_;
        const char c = data[pos_];
        if (byte_class::is(c, byte_class::word_start)) {
            token.kind = TokenKind::word;
            pos_ = skip_word_part(pos_ + 1);
            if (pos_ - token.begin == 1 && (c | 0x20) == 'e' && pos_ < size && data[pos_] == '\'') {
                token.kind = TokenKind::string;
                token.unterminated = !skip_escape_string();
            }
        } else if (byte_class::is(c, byte_class::digit)) {
            token.kind = TokenKind::number;
            pos_ = skip_number(pos_ + 1);
        } else {
            read_other(token);
        }
        token.end = pos_;
        return true;
    }

    // Reads tokens until one ends after `pos`, into `token`. True when that
    // token begins at `pos`: false when `pos` lies inside a token, in white
    // space, or at the end of the text.
    bool next_at(std::size_t pos, Token& token) noexcept {
        while (next(token)) {
            if (token.end > pos) {
                return token.begin == pos;
            }
        }
        return false;
    }

    std::string_view text() const noexcept { return text_; }
    std::string_view spelling(const Token& token) const noexcept {
        return text_.substr(token.begin, token.size());
    }

private:
    std::size_t skip_word_part(std::size_t i) const noexcept {
        while (i < text_.size() && byte_class::is(text_[i], byte_class::word_part)) {
            ++i;
        }
        return i;
    }
    std::size_t skip_number(std::size_t i) const noexcept;
    // Moves past the body and closing quote of an E'...' string whose E is
    // before pos_; false when the text ends first.
    bool skip_escape_string() noexcept;
    // Every token that starts with neither a word byte nor a digit.
    void read_other(Token& token) noexcept;

    std::string_view text_;
    std::size_t pos_;
    std::size_t depth_;
};

// Whether `spelling` is `keyword` in any case. `keyword` is in lower case
// and made of letters only; the fold is ASCII-only, as SQL keywords are.
inline bool is_keyword(std::string_view spelling, std::string_view keyword) noexcept {
    if (spelling.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        // Setting bit 0x20 maps exactly the upper-case letter onto its lower case.
        if ((static_cast<unsigned char>(spelling[i]) | 0x20U) !=
            static_cast<unsigned char>(keyword[i])) {
            return false;
        }
    }
    return true;
}

// Whether text inserted at `pos` would become part of `token`: `pos` lies
// inside it, or at its end when its end is open (a line comment, which runs
// on to the line feed, or anything that the text ends inside).
inline bool takes_in(const Token& token, std::size_t pos) noexcept {
    if (pos <= token.begin || pos > token.end) {
        return false;
    }
    return pos < token.end || token.unterminated || token.kind == TokenKind::line_comment;
}

}  // namespace cloakweave
