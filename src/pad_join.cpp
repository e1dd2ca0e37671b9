#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_join(const std::string& sql) {
    constexpr std::string_view suffix =
        " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";
    return cloakweave::wrap({}, sql, suffix);
}
