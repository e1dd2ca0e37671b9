#include "operations.hpp"
#include "text_edit.hpp"

namespace cloakweave {

void replace_first(std::string_view text, std::string_view target, std::string_view replacement,
                   Edits& edits) {
    if (const std::size_t pos = find_literal(text, target); pos != std::string_view::npos) {
        edits.add(pos, target.size(), replacement);
    }
}

std::string edited(std::string_view text, const Edits& edits) {
    // The size is passed on by hand: libstdc++ 12 hands the operation the
    // new capacity rather than the size asked for.
    const std::size_t size = edits.edited_size(text.size());
    std::string result;
    result.resize_and_overwrite(size, [&](char* out, std::size_t) {
        write_edited(out, text.data(), text.size(), edits);
        return size;
    });
    return result;
}

std::string edited_by(std::string_view sql, Planner planner) {
    Edits edits;
    planner(sql, edits);
    return edited(sql, edits);
}

}  // namespace cloakweave
