// The dummy CTE goes first in the WITH list: right after "WITH ", or, when
// that WITH is code and RECURSIVE follows it, after RECURSIVE and its white
// space, since the keyword must come before every CTE.
#include "cloakweave.hpp"
#include "dummy_elements.hpp"
#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::string_view target = "WITH ";

// Where the first CTE begins, for the WITH at `pos`.
std::size_t first_cte(std::string_view sql, std::size_t pos) {
    const std::size_t after_with = pos + target.size();
    constexpr std::string_view recursive = "recursive";
    const std::size_t after_recursive = after_with + recursive.size();
    // Only text that spells RECURSIVE there is worth a scan for where WITH stands.
    if (sql.size() <= after_recursive ||
        !is_keyword(sql.substr(after_with, recursive.size()), recursive) ||
        !byte_class::is(sql[after_recursive], byte_class::space)) {
        return after_with;
    }
    SqlScanner scanner(sql);
    Token token{};
    if (!scanner.next_at(pos, token)) {
        return after_with;  // WITH inside a comment, string or longer word
    }
    scanner.next(token);  // RECURSIVE, followed by white space
    return scanner.next(token) ? token.begin : sql.size();
}

}  // namespace

void pad_cte_edits(std::string_view sql, Edits& edits) {
    if (const std::size_t pos = find_literal(sql, target); pos != std::string_view::npos) {
        edits.insert(first_cte(sql, pos), dummy::cte_in_with);
    }
}

}  // namespace cloakweave

std::string cloakweave_pad_cte(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_cte_edits);
}
