// The dummy join goes at the end of the FROM clause. Appended to the text, it
// lands there only when the FROM clause ends the text; after a later clause,
// after a semicolon, or inside a trailing comment it cannot work. So in a
// SELECT statement, the join goes after the last FROM item of the final
// statement's last set-operation branch whenever a clause, a semicolon or a
// comment that would take it in follows that item; every other text gets it
// appended.
#include <cstdint>
#include <initializer_list>

#include "cloakweave.hpp"
#include "dummy_elements.hpp"
#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The words that tell where a SELECT statement's FROM clause is.
enum class Keyword : std::uint8_t {
    none,
    select,
    with,
    from,
    distinct,
    set_operation,   // UNION, INTERSECT, EXCEPT
    clause,          // a clause that may follow the FROM clause
    statement,       // another statement that a WITH list may introduce
};

// The keyword that `word` is, in any case: one test of its length, then a
// few of its bytes, since this runs for every word of the text.
Keyword keyword_of(std::string_view word) {
    const auto any_of = [&](std::initializer_list<std::string_view> keywords) {
        for (const std::string_view keyword : keywords) {
            if (is_keyword(word, keyword)) {
                return true;
            }
        }
        return false;
    };
    switch (word.size()) {
        case 3:
            return is_keyword(word, "for") ? Keyword::clause : Keyword::none;
        case 4:
            return is_keyword(word, "from")   ? Keyword::from
                   : is_keyword(word, "with") ? Keyword::with
                                              : Keyword::none;
        case 5:
            return any_of({"where", "group", "order", "limit", "fetch"}) ? Keyword::clause
                   : is_keyword(word, "union")                         ? Keyword::set_operation
                   : any_of({"table", "merge"})                        ? Keyword::statement
                                                                       : Keyword::none;
        case 6:
            return is_keyword(word, "select")                   ? Keyword::select
                   : any_of({"having", "window", "offset"})     ? Keyword::clause
                   : is_keyword(word, "except")                 ? Keyword::set_operation
                   : any_of({"insert", "update", "delete", "values"}) ? Keyword::statement
                                                                      : Keyword::none;
        case 8:
            return is_keyword(word, "distinct") ? Keyword::distinct : Keyword::none;
        case 9:
            return is_keyword(word, "intersect") ? Keyword::set_operation : Keyword::none;
        default:
            return Keyword::none;
    }
}

// What one statement tells about its FROM clause, read token by token.
struct FromClause {
    enum class Kind { unknown, after_with, select, other } kind = Kind::unknown;
    std::size_t end = npos;  // end of the last FROM item of the last branch; npos: no FROM
    bool open = false;       // the FROM clause has not been ended by a clause
    bool closed = false;     // a clause has ended it
    bool after_distinct = false;

    // Reads one code token (no comment, no statement-ending semicolon).
    // Only words at the statement's top level can start or end a clause.
    void read(const Token& token, std::string_view spelling) {
        const Keyword keyword = token.kind == TokenKind::word && token.depth == 0
                                    ? keyword_of(spelling)
                                    : Keyword::none;
        switch (kind) {
            case Kind::unknown:
                kind = keyword == Keyword::select ? Kind::select
                       : keyword == Keyword::with ? Kind::after_with
                                                  : Kind::other;
                return;
            case Kind::after_with:
                if (keyword == Keyword::select) {
                    kind = Kind::select;
                } else if (keyword == Keyword::statement) {
                    kind = Kind::other;
                }
                return;
            case Kind::other:
                return;
            case Kind::select:
                break;
        }
        if (keyword == Keyword::set_operation) {
            *this = FromClause{Kind::select};
            return;
        }
        if (open) {
            if (keyword == Keyword::clause) {
                open = false;
                closed = true;
            } else {
                end = token.end;
            }
        } else if (keyword == Keyword::from && end == npos && !after_distinct) {
            // IS DISTINCT FROM compares; any other FROM at the top opens the clause.
            open = true;
            end = token.end;
        }
        after_distinct = keyword == Keyword::distinct;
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
        edits.insert(statement.end, dummy::join);
    } else {
        edits.insert(sql.size(), dummy::join);
    }
}

}  // namespace cloakweave

std::string cloakweave_pad_join(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_join_edits);
}
