// The dummy sort key goes first in the ORDER BY list. Where that ORDER BY
// sorts a query, the engines read a bare integer key as the position of a
// result column, and position 0 does not exist, so there the key is the
// constant expression 0+0, which sorts every row alike and keeps the order.
// Elsewhere (in a comment, a string, a window or an aggregate) the key
// stays 0.
#include <vector>

#include "cloakweave.hpp"
#include "dummy_elements.hpp"
#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::string_view target = "ORDER BY ";
constexpr std::string_view dummy_key = "0 /* cloakweave */, ";
constexpr std::size_t npos = std::string_view::npos;

// Whether a parenthesised group that begins with this word holds a query.
bool opens_query(std::string_view word) {
    return is_keyword(word, "select") || is_keyword(word, "with") || is_keyword(word, "values") ||
           is_keyword(word, "table");
}

// Whether a byte always ends the token before it: white space and the
// parentheses and commas, which are tokens of their own in code.
bool ends_token(char c) {
    return byte_class::is(c, byte_class::space) || c == '(' || c == ')' || c == ',';
}

// sorts_query() for a text whose prefix_state() is known, when the byte
// before `pos` ends a token (so that ORDER begins one): the innermost group
// open there holds a query when the first token after its opening
// parentheses is a word that begins one, and ORDER is not that token.
bool sorts_query_known(std::string_view sql, std::size_t pos, const PrefixState& state) {
    if (!state.in_code || state.open == npos) {
        return state.in_code;
    }
    std::size_t first = state.open + 1;
    while (first < pos && (byte_class::is(sql[first], byte_class::space) || sql[first] == '(')) {
        ++first;
    }
    if (first == pos || !byte_class::is(sql[first], byte_class::word_start)) {
        return false;
    }
    std::size_t end = first;
    while (end < pos && byte_class::is(sql[end], byte_class::word_part)) {
        ++end;
    }
    return opens_query(sql.substr(first, end - first));
}

// Whether the ORDER BY whose ORDER begins at `pos` is code and sorts a query:
// it stands at the statement's top level, or in a group whose first token,
// after any open parentheses, begins a query.
bool sorts_query(std::string_view sql, std::size_t pos) {
    if (pos == 0 || ends_token(sql[pos - 1])) {
        if (const PrefixState state = prefix_state(sql, pos); state.simple) {
            return sorts_query_known(sql, pos, state);
        }
    }
    SqlScanner scanner(sql);
    // Whether the group at each depth holds a query; depth 0 is the statement.
    std::vector<bool> query_group(1, true);
    // The depths of a run of groups just opened, whose first token decides
    // them all; `unopened_from` is npos when no such run is open.
    std::size_t unopened_from = npos;
    std::size_t unopened_to = 0;
    Token token{};
    while (scanner.next(token) && token.end <= pos) {
        if (token.is_comment()) {
            continue;
        }
        if (token.kind == TokenKind::open_paren) {
            const std::size_t inner = token.depth + 1;
            if (query_group.size() <= inner) {
                query_group.resize(inner + 1);
            }
            if (unopened_from == npos) {
                unopened_from = inner;
            }
            unopened_to = inner;
            continue;
        }
        if (unopened_from != npos) {
            const bool query = token.kind == TokenKind::word && opens_query(scanner.spelling(token));
            for (std::size_t depth = unopened_from; depth <= unopened_to; ++depth) {
                query_group[depth] = query;
            }
            unopened_from = npos;
        }
    }
    // ORDER as the first token of a group opens no query (a window, say).
    return token.begin == pos && unopened_from == npos && query_group[token.depth];
}

}  // namespace

void pad_orderby_edits(std::string_view sql, Edits& edits) {
    const std::size_t pos = find_literal(sql, target);
    if (pos == npos) {
        return;
    }
    edits.insert(pos + target.size(), sorts_query(sql, pos) ? dummy::orderby : dummy_key);
}

}  // namespace cloakweave

std::string cloakweave_pad_orderby(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_orderby_edits);
}
