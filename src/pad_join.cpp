// The dummy join goes at the end of the FROM clause. Appended to the text, it
// lands there only when the FROM clause ends the text; after a later clause,
// after a semicolon, or inside a trailing comment it cannot work. So in a
// SELECT statement, the join goes after the last FROM item of the final
// statement's last set-operation branch whenever a clause, a semicolon or a
// comment that would take it in follows that item; every other text gets it
// appended.
#include "cloakweave.hpp"
#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::string_view dummy_join =
    " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";
constexpr std::size_t npos = std::string_view::npos;

// The clauses of a SELECT that may follow its FROM clause.
bool ends_from_clause(std::string_view word) {
    for (const std::string_view keyword :
         {"where", "group", "having", "window", "order", "limit", "offset", "fetch", "for"}) {
        if (is_keyword(word, keyword)) {
            return true;
        }
    }
    return false;
}

bool is_set_operation(std::string_view word) {
    return is_keyword(word, "union") || is_keyword(word, "intersect") || is_keyword(word, "except");
}

// The statement that a WITH list introduces.
bool is_statement_keyword(std::string_view word) {
    for (const std::string_view keyword :
         {"select", "insert", "update", "delete", "merge", "values", "table"}) {
        if (is_keyword(word, keyword)) {
            return true;
        }
    }
    return false;
}

// What one statement tells about its FROM clause, read token by token.
struct FromClause {
    enum class Kind { unknown, after_with, select, other } kind = Kind::unknown;
    std::size_t end = npos;  // end of the last FROM item of the last branch; npos: no FROM
    bool open = false;       // the FROM clause has not been ended by a clause
    bool closed = false;     // a clause has ended it
    bool after_distinct = false;

    // Reads one code token (no comment, no statement-ending semicolon).
    void read(const Token& token, std::string_view spelling) {
        const bool word = token.kind == TokenKind::word;
        const bool top = token.depth == 0;
        if (kind == Kind::unknown) {
            kind = word && is_keyword(spelling, "select") ? Kind::select
                   : word && is_keyword(spelling, "with") ? Kind::after_with
                                                           : Kind::other;
            return;
        }
        if (kind == Kind::after_with) {
            if (word && top && is_statement_keyword(spelling)) {
                kind = is_keyword(spelling, "select") ? Kind::select : Kind::other;
            }
            return;
        }
        if (kind != Kind::select) {
            return;
        }
        if (word && top && is_set_operation(spelling)) {
            *this = FromClause{Kind::select};
            return;
        }
        if (open) {
            if (word && top && ends_from_clause(spelling)) {
                open = false;
                closed = true;
            } else {
                end = token.end;
            }
        } else if (end == npos && word && top && is_keyword(spelling, "from") && !after_distinct) {
            // IS DISTINCT FROM compares; any other FROM at the top opens the clause.
            open = true;
            end = token.end;
        }
        after_distinct = word && is_keyword(spelling, "distinct");
    }
};

}  // namespace

void pad_join_edits(std::string_view sql, Edits& edits) {
    SqlScanner scanner(sql);
    FromClause statement;  // the last statement that holds code
    bool ended = false;    // a semicolon has ended that statement
    Token token{};
    bool any = false;
    while (scanner.next(token)) {
        any = true;
        if (token.is_comment()) {
            continue;
        }
        if (token.kind == TokenKind::semicolon && token.depth == 0) {
            ended = true;
            continue;
        }
        if (ended) {
            statement = FromClause{};
            ended = false;
        }
        statement.read(token, scanner.spelling(token));
    }
    // Appended, the join would follow a later clause, a semicolon, or fall
    // into a comment (or string) that the text ends inside.
    const bool appended_fails =
        statement.closed || ended || (any && takes_in(token, sql.size()));
    if (statement.kind == FromClause::Kind::select && statement.end != npos && appended_fails) {
        edits.insert(statement.end, dummy_join);
    } else {
        edits.insert(sql.size(), dummy_join);
    }
}

}  // namespace cloakweave

std::string cloakweave_pad_join(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_join_edits);
}
