#include "text_edit.hpp"

namespace cloakweave {

std::string replace_first(std::string_view text, std::string_view target,
                          std::string_view replacement) {
    std::string result;
    result.reserve(text.size() + std::max(target.size(), replacement.size()) - target.size());
    const std::size_t pos = append_until_found(
        result, text, [target](std::string_view window) { return find_literal(window, target); },
        target.size());
    if (pos != std::string_view::npos) {
        result.append(replacement).append(text.substr(pos + target.size()));
    }
    return result;
}

}  // namespace cloakweave
