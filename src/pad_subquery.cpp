#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_subquery(const std::string& sql) {
    constexpr std::string_view target = "SELECT AVG(price) FROM products";
    constexpr std::string_view replacement = "SELECT AVG(price), /* cloakweave */ 0 as pad_col /* end */ FROM products";
    return cloakweave::replace_first(sql, target, replacement);
}
