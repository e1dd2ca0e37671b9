#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_update(const std::string& sql) {
    constexpr std::string_view target = "SET ";
    constexpr std::string_view replacement = "SET pad_col = 0, /* cloakweave */ ";
    return cloakweave::replace_first(sql, target, replacement);
}
