#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_join_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view suffix =
        " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";
    edits.insert(sql.size(), suffix);
}

}  // namespace cloakweave

std::string cloakweave_pad_join(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_join_edits);
}
