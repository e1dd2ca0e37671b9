#include "cloakweave.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_query_edits(std::string_view sql, Edits& edits) {
    constexpr std::string_view prefix = "\n    -- cloakweave padding\n    ";
    constexpr std::string_view suffix = "\n    -- end padding\n";
    edits.insert(0, prefix);
    edits.insert(sql.size(), suffix);
}

}  // namespace cloakweave

std::string cloakweave_pad_query(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_query_edits);
}
