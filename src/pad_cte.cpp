#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_cte(const std::string& sql) {
    constexpr std::string_view target = "WITH ";
    constexpr std::string_view replacement = "WITH dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ";
    return cloakweave::replace_first(sql, target, replacement);
}
