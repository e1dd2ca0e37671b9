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
    // What a token that starts with the byte may be, in the high bits.
    start_shift = 4,
    single = 0 << start_shift,     // one byte of punctuation
    word = 1 << start_shift,       // word_start
    number = 2 << start_shift,     // digit
    open = 3 << start_shift,       // (
    close = 4 << start_shift,      // )
    semicolon = 5 << start_shift,  // ;
    other = 6 << start_shift,      // ' " ` $ - / : quoted text, comments, parameters
    blank = 7 << start_shift,      // white space
    start_mask = 7 << start_shift,
};
extern const std::array<std::uint8_t, 256> table;
inline std::uint8_t of(char c) noexcept { return table[static_cast<unsigned char>(c)]; }
inline bool is(char c, std::uint8_t cls) noexcept { return (of(c) & cls) != 0; }
inline std::uint8_t start(char c) noexcept { return of(c) & start_mask; }
}  // namespace byte_class

// The parts of the scan that run out of line. They take the text, not the
// scanner, so that a scanner in a caller's loop can live in registers.
namespace scan_parts {

constexpr std::size_t block_size = 64;

// One block of text, classified: bit k of each mask is about the byte at
// at + k. `starts` has a bit where a token starts and `ends` where it ends
// (on its last byte), as far as runs of word bytes and single bytes of
// punctuation tell. `checks` marks the ends after which the token may go
// on: before '.', '+', '-' or a quote, on a '.', and at the block's end.
struct Block {
    std::size_t at;
    std::uint64_t starts;
    std::uint64_t ends;
    std::uint64_t checks;
};

// The first block from `from` on in which a token starts; one whose
// `starts` is 0 when the text holds no more tokens.
Block first_block(std::string_view text, std::size_t from) noexcept;

// Where a token ends and what it is, for tokens that the masks do not delimit.
struct Span {
    std::size_t end;
    TokenKind kind;
    bool unterminated;
};

// The token that starts at `at` with one of ' " ` $ - /.
Span other_token(std::string_view text, std::size_t at) noexcept;
// The end of the run of word bytes from `i` on.
std::size_t word_end(std::string_view text, std::size_t i) noexcept;
// The end of the number whose bytes before `i` have been read.
std::size_t number_end(std::string_view text, std::size_t i) noexcept;
// The E'...' string whose opening quote is at `quote`.
Span escape_string(std::string_view text, std::size_t quote) noexcept;

}  // namespace scan_parts

class SqlScanner {
public:
    explicit SqlScanner(std::string_view text) noexcept : text_(text) {}
    // Reads from `from` on, which must lie in code between two tokens; depths
    // count from the parentheses open there as 0.
    SqlScanner(std::string_view text, std::size_t from) noexcept
        : text_(text), next_block_(from) {}

    // Reads the next token into `token`; false at the end of the text.
    //
    // The text is read in blocks of 64 bytes, each classified at once into
    // bit masks of where tokens start and where they end, as far as runs of
    // word bytes and single bytes of punctuation tell. Such tokens then cost
    // a few bit operations each, with no branch on their kind (which follows
    // no pattern a branch predictor could learn) and no chain of dependent
    // steps from one token to the next. The rest (quoted text, comments,
    // parameters, numbers with a fraction, a word that runs on past the
    // block) is read byte by byte, and the next block starts after it.
    [[gnu::always_inline]] bool next(Token& token) noexcept {
        if (starts_ == 0) {
            const scan_parts::Block block = scan_parts::first_block(text_, next_block_);
            if (block.starts == 0) {
                next_block_ = text_.size();
                return false;
            }
            block_ = block.at;
            next_block_ = block.at + scan_parts::block_size;
            starts_ = block.starts;
            ends_ = block.ends;
            checks_ = block.checks;
        }
        const std::size_t i = block_ + static_cast<std::size_t>(__builtin_ctzll(starts_));
        std::size_t end = block_ + static_cast<std::size_t>(__builtin_ctzll(ends_)) + 1;
        const bool check = (ends_ & (0 - ends_) & checks_) != 0;
        starts_ &= starts_ - 1;
        ends_ &= ends_ - 1;
        const char c = text_[i];
        const std::uint8_t start = byte_class::start(c);
        token.begin = i;
        token.unterminated = false;
        if (start == byte_class::other) {
            token.depth = depth_;
            const scan_parts::Span span = scan_parts::other_token(text_, i);
            token.kind = span.kind;
            token.unterminated = span.unterminated;
            end = span.end;
            resume_at(end);
        } else {
            token.kind = simple_kinds[start >> byte_class::start_shift];
            depth_ -= static_cast<std::size_t>((start == byte_class::close) & (depth_ != 0));
            token.depth = depth_;
            depth_ += static_cast<std::size_t>(start == byte_class::open);
            if (check && end < text_.size() && continues(c, start, end, token)) {
                resume_at(end);
            }
        }
        token.end = end;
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
    // The kinds of the tokens that start with a byte of each simple class.
    static constexpr TokenKind simple_kinds[] = {TokenKind::punctuation, TokenKind::word,
                                                 TokenKind::number,      TokenKind::open_paren,
                                                 TokenKind::close_paren, TokenKind::semicolon};
    // Whether the token that starts with `c`, of class `start`, goes on past
    // `end`, where the masks end it; if so, moves `end` to its real end (and
    // may change the token's kind): a word that runs on past the block, a
    // number's fraction or exponent sign, a number that starts with '.', an
    // E'...' string.
    bool continues(char c, std::uint8_t start, std::size_t& end, Token& token) const noexcept {
        const char after = text_[end];
        if (start == byte_class::number ? after == '.' || after == '+' || after == '-'
                                        : c == '.' && byte_class::is(after, byte_class::digit)) {
            token.kind = TokenKind::number;
            end = scan_parts::number_end(text_, end);
            return true;
        }
        if (end == block_ + scan_parts::block_size && byte_class::is(after, byte_class::word_part) &&
            byte_class::is(text_[end - 1], byte_class::word_part)) {
            end = start == byte_class::number ? scan_parts::number_end(text_, end)
                                              : scan_parts::word_end(text_, end);
            return true;
        }
        if (after == '\'' && end == token.begin + 1 && (c | 0x20) == 'e') {
            const scan_parts::Span span = scan_parts::escape_string(text_, end);
            token.kind = TokenKind::string;
            token.unterminated = span.unterminated;
            end = span.end;
            return true;
        }
        return false;
    }
    // Drops what is left of the block: the next token starts at or after `at`.
    void resume_at(std::size_t at) noexcept {
        starts_ = 0;
        ends_ = 0;
        next_block_ = at;
    }

    std::string_view text_;
    std::size_t depth_ = 0;
    // The block being read: bit k of each mask is about the byte at
    // block_ + k. starts_ has a bit where a token starts, ends_ where it ends
    // (on its last byte); the tokens read so far are cleared from both.
    std::size_t block_ = 0;
    std::size_t next_block_ = 0;
    std::uint64_t starts_ = 0;
    std::uint64_t ends_ = 0;
    std::uint64_t checks_ = 0;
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

// What a scan from the start would know at `pos`, when the text before `pos`
// is simple: its quoted text is '...' strings only (no ", `, $ or backslash)
// and it holds no comment (no -- or /*). Found without a scan, in one pass
// over the text before `pos`.
struct PrefixState {
    bool simple;       // false: nothing below is known
    bool in_code;      // `pos` lies outside the strings
    std::size_t open;  // when in code, the innermost '(' open at `pos`; npos at depth 0
};
PrefixState prefix_state(std::string_view text, std::size_t pos) noexcept;

}  // namespace cloakweave
