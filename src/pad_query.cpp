#include "cloakweave.hpp"
#include "dummy_elements.hpp"
#include "operations.hpp"

namespace cloakweave {

void pad_query_edits(std::string_view sql, Edits& edits) {
    edits.insert(0, dummy::query_prefix);
    edits.insert(sql.size(), dummy::query_suffix);
}

}  // namespace cloakweave

std::string cloakweave_pad_query(const std::string& sql) {
    return cloakweave::edited_by(sql, cloakweave::pad_query_edits);
}
