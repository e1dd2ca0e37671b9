#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_orderby(const std::string& sql) {
    constexpr std::string_view target = "ORDER BY ";
    constexpr std::string_view replacement = "ORDER BY 0 /* cloakweave */, ";
    return cloakweave::replace_first(sql, target, replacement);
}
