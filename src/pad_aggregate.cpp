/*
 * Plans a dummy SUM(0) item right behind one literal AVG(salary) expression; the exported function
 * runs that plan through edited_by.
 */
#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_aggregate_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "AVG(salary) as avg_salary";
    // Begins with the target itself, since otherwise the query would lose its own average.
    constexpr std::string_view replacement = "AVG(salary) as avg_salary, /* cloakweave */ SUM(0) as pad_agg /* end */";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_aggregate(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_aggregate_edits);
}
