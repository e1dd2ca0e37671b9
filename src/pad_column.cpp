/*
 * Plans a constant dummy column behind a literal "SELECT *", which the exported function applies
 * through edited_by.
 */
#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_column_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "SELECT *";
    // After the target come the same bytes as dummy::column, so change both together.
    constexpr std::string_view replacement = "SELECT *, /* cloakweave */ 1 as pad_col /* end */";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_column(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_column_edits);
}
