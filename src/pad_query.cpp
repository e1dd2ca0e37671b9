#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_query(const std::string& sql) {
    constexpr std::string_view prefix = "\n    -- cloakweave padding\n    ";
    constexpr std::string_view suffix = "\n    -- end padding\n";
    return cloakweave::wrap(prefix, sql, suffix);
}
