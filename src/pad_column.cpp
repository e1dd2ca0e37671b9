#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_column(const std::string& sql) {
    constexpr std::string_view target = "SELECT *";
    constexpr std::string_view replacement = "SELECT *, /* cloakweave */ 1 as pad_col /* end */";
    return cloakweave::replace_first(sql, target, replacement);
}
