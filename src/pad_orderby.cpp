#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_orderby_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "ORDER BY ";
    constexpr std::string_view replacement = "ORDER BY 0 /* cloakweave */, ";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_orderby(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_orderby_edits);
}
