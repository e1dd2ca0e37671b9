#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_subquery_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "SELECT AVG(price) FROM products";
    constexpr std::string_view replacement = "SELECT AVG(price), /* cloakweave */ 0 as pad_col /* end */ FROM products";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_subquery(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_subquery_edits);
}
