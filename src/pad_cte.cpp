#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_cte_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "WITH ";
    constexpr std::string_view replacement = "WITH dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_cte(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_cte_edits);
}
