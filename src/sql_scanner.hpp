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
#include <span>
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
    block_comment,      // /* ... */, nested until one is left open (sql_scanner.cpp)
    open_paren,
    close_paren,
    semicolon,
    punctuation,        // any other byte, one per token
};

constexpr bool is_comment(TokenKind kind) noexcept {
    return kind == TokenKind::line_comment || kind == TokenKind::block_comment;
}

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
    bool is_comment() const noexcept { return cloakweave::is_comment(kind); }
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
inline std::uint8_t of(char c) noexcept { return table[static_cast<unsigned char>(c)]; }
inline bool is(char c, std::uint8_t cls) noexcept { return (of(c) & cls) != 0; }
}  // namespace byte_class

// The reading ahead of the scanner, out of line.
namespace scan_parts {

constexpr std::size_t block_size = 64;
// A batch is filled block by block until it holds this many tokens.
constexpr std::size_t batch_tokens = 128;
// Room for a full batch, one more block of tokens, and the positions that a
// block writes past its last token (they are written in fixed groups).
constexpr std::size_t batch_room = batch_tokens + 2 * block_size;
// Room for the places of the padding's names that a batch may hold: more
// than its tokens, since one qualified name may have several such parts.
constexpr std::size_t name_room = 2 * batch_room;

// What the bytes before a block tell about its first bytes, when the block
// goes on from the one before: bit 0 of each field is about the byte just
// before the block (bit 1 of `digit_or_dot` about the one before that).
struct Carry {
    std::uint64_t in_string = 0;  // all ones inside a '...' string, else 0
    std::uint64_t token = 0;      // a token's byte
    std::uint64_t string = 0;     // a string's byte (its closing quote included)
    std::uint64_t word = 0;       // a word's byte
    std::uint64_t number = 0;     // a number's byte
    std::uint64_t word_byte = 0;  // a word byte outside strings
    std::uint64_t e = 0;          // 'e' or 'E'
    std::uint64_t digit_or_dot = 0;
    std::uint64_t joins = 0;      // a dot that joins the parts of a qualified name
};

// Tokens read ahead: token k spans [begins[k], ends[k]), has the kind
// kinds[k] (a TokenKind, with `unterminated_bit` for text that the text ends
// inside) and the parenthesis depth depths[k].
struct Batch {
    static constexpr std::uint8_t unterminated_bit = 0x80;
    std::size_t begins[batch_room];
    std::size_t ends[batch_room];
    std::size_t depths[batch_room];
    std::uint8_t kinds[batch_room + block_size];
    // The depth after the last token of the batch (inside it, when it opens
    // a parenthesis).
    std::size_t depth = 0;
    // Where the next block starts, and what the bytes before it tell.
    std::size_t at = 0;
    Carry carry;
    // The tokens of the last fill; when open_token, begins[filled] and
    // kinds[filled] hold one more, whose end the next block read tells.
    std::size_t filled = 0;
    bool open_token = false;
    // Where the blocks of the last fill may hold one of the names that the
    // padding brings in (pad_col, pad_agg, dummy, dummy_cte, cw), COLUMNS,
    // whose pattern may take them in, or a column that engines give every
    // table (rowid, ctid, ...), in text order: the start of a word, or of a
    // part of a qualified name, whose first bytes may be one of them
    // (may_start_listed_name), and the start of a quoted identifier.
    // Only when asked for: the look costs a little on each block, which
    // readers other than the padding need not pay. When more than name_room
    // are found, name_count is name_room + 1 and the places are not all there.
    bool look_for_padding_names = false;
    std::size_t name_count = 0;
    std::size_t names[name_room];
    // Whether a qualified name is read as one word: a dot between a word and
    // a name (a.b, s.t.c, but not t.*, a.1 or a .b) then joins them. Its
    // reader saves two tokens a dot, and never takes a name after a dot for
    // a keyword.
    bool qualified_names = false;
    // Set once a block comment is left open to the end of the text by the
    // nested reading: block comments then end at their first */.
    bool flat_comments = false;
};

// Fills `batch` with the next tokens of `text` and returns how many; 0 at the
// end of the text.
std::size_t fill(std::string_view text, Batch& batch) noexcept;

// The ways of filling a batch, one per instruction set that this machine
// runs, best first: fill() takes the first, and tests compare them all.
using Fill = std::size_t (*)(std::string_view text, Batch& batch) noexcept;
std::span<const Fill> fills_here() noexcept;

// Whether a word or part of a qualified name that starts at `at` in `text`
// may be one of the names whose places a batch lists: a loose look at its
// first three bytes (in any case), which lets a few other words pass too.
bool may_start_listed_name(std::string_view text, std::size_t at) noexcept;

}  // namespace scan_parts

class SqlScanner {
public:
    explicit SqlScanner(std::string_view text) noexcept : text_(text) {}
    // Reads from `from` on, which must lie in code between two tokens; depths
    // count from the parentheses open there as 0.
    SqlScanner(std::string_view text, std::size_t from) noexcept : text_(text) { batch_.at = from; }

    // Reads the next token into `token`; false at the end of the text.
    //
    // Tokens are read ahead in batches (scan_parts::fill), a 64-byte block at
    // a time: each block is classified at once into bit masks, from which
    // the starts and ends of its words, numbers, strings and one-byte tokens
    // follow with a few bit operations and no branch on any byte. Comments,
    // dollar quotes, parameters, quoted identifiers and E'...' strings are
    // read on their own, and the masks go on after them. The depths of a
    // batch are found together, so that here each token costs a few loads.
    [[gnu::always_inline]] bool next(Token& token) noexcept {
        if (read_ == count_) {
            count_ = scan_parts::fill(text_, batch_);
            read_ = 0;
            if (count_ == 0) {
                return false;
            }
        }
        const std::size_t k = read_++;
        const std::uint8_t kind = batch_.kinds[k];
        token.kind = static_cast<TokenKind>(kind & ~scan_parts::Batch::unterminated_bit);
        token.unterminated = (kind & scan_parts::Batch::unterminated_bit) != 0;
        token.begin = batch_.begins[k];
        token.end = batch_.ends[k];
        token.depth = batch_.depths[k];
        return true;
    }

    // Reads tokens until one ends after `pos`, into `token`. True when that
    // token begins at `pos`: false when `pos` lies inside a token, in white
    // space, or at the end of the text.
    bool next_at(std::size_t pos, Token& token) noexcept {
        // Set first, so that no compiler takes `token` for unset where a
        // caller reads it after a true result.
        token = Token{};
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
    std::string_view text_;
    // The batch's tokens: count_ of them, read_ read.
    std::size_t read_ = 0;
    std::size_t count_ = 0;
    scan_parts::Batch batch_;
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
