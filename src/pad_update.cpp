#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_update_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "SET ";
    constexpr std::string_view replacement = "SET pad_col = 0, /* cloakweave */ ";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_update(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_update_edits);
}
