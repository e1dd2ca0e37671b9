#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_insert(const std::string& sql) {
    constexpr std::string_view target = ") VALUES (";
    constexpr std::string_view replacement = ", pad_col /* cloakweave */) VALUES (";
    return cloakweave::replace_first(sql, target, replacement);
}
