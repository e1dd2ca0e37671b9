// The dummy column goes last in the INSERT column list, and its value 0 last
// in every row of the VALUES list that follows, so that the two still match.
#include "cloakweave.hpp"
#include "dummy_elements.hpp"
#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::string_view target = ") VALUES (";

// The next token that is not a comment.
bool next_code(SqlScanner& scanner, Token& token) {
    while (scanner.next(token)) {
        if (!token.is_comment()) {
            return true;
        }
    }
    return false;
}

// Calls `row_end` with the position of each row's closing parenthesis, for
// the VALUES list whose first row `scanner` is about to open, reading on with
// `scanner`. The rows are parenthesised groups separated by commas; anything
// else after a row ends the list. False, after some calls maybe, when the
// rows cannot be told apart: an empty row, a row the text ends inside, or a
// comma that no row follows.
template <class RowEnd>
bool each_row_end(SqlScanner& scanner, RowEnd row_end) {
    Token token{};
    for (;;) {
        if (!next_code(scanner, token) || token.kind != TokenKind::open_paren) {
            return false;
        }
        const std::size_t row_depth = token.depth;
        bool empty = true;
        while (scanner.next(token) &&
               !(token.kind == TokenKind::close_paren && token.depth == row_depth)) {
            empty = empty && token.is_comment();
        }
        if (token.kind != TokenKind::close_paren || token.depth != row_depth || empty) {
            return false;
        }
        row_end(token.begin);
        if (!next_code(scanner, token) || scanner.spelling(token) != ",") {
            return true;
        }
    }
}

// Adds the dummy value to every row of the VALUES list that follows the
// column list closed at `pos`, when that is code and its rows can be told
// apart; otherwise none, and the column stays without a value.
void add_dummy_values(std::string_view sql, std::size_t pos, Edits& edits) {
    // Where the text before `pos` needs no scan, the ')' there is a token of
    // its own exactly when it is code, and the reading starts with it.
    const PrefixState state = prefix_state(sql, pos);
    if (state.simple && !state.in_code) {
        return;
    }
    SqlScanner scanner = state.simple ? SqlScanner(sql, pos) : SqlScanner(sql);
    Token token{};
    if (!scanner.next_at(pos, token) || token.kind != TokenKind::close_paren) {
        return;
    }
    scanner.next(token);  // VALUES; the scanner now stands before the first row
    // The rows are edited only when all of them can be told apart: a first
    // reading, on a copy, makes sure.
    SqlScanner rows = scanner;
    if (each_row_end(rows, [](std::size_t) {})) {
        each_row_end(scanner, [&](std::size_t close) { edits.insert(close, dummy::insert_value); });
    }
}

}  // namespace

void pad_insert_edits(std::string_view sql, Edits& edits) {
    const std::size_t pos = find_literal(sql, target);
    if (pos == std::string_view::npos) {
        return;
    }
    edits.insert(pos, dummy::insert_column);
    add_dummy_values(sql, pos, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_insert(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_insert_edits);
}
