#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_insert_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view target = ") VALUES (";
    constexpr std::string_view replacement = ", pad_col /* cloakweave */) VALUES (";
    replace_first(sql, target, replacement, edits);
}

}  // namespace cloakweave

std::string cloakweave_pad_insert(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_insert_edits);
}
