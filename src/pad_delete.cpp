#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_delete(const std::string& sql) {
    constexpr std::string_view target = "WHERE ";
    constexpr std::string_view replacement = "WHERE 1=1 /* cloakweave */ AND ";
    return cloakweave::replace_first(sql, target, replacement);
}
