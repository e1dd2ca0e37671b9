#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_delete_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = "WHERE ";
    constexpr std::string_view replacement = "WHERE 1=1 /* cloakweave */ AND ";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_delete(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_delete_edits);
}
