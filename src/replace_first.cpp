#include "text_edit.hpp"

namespace cloakweave {

std::string replace_first(std::string_view text, std::string_view target,
                          std::string_view replacement) {
    std::string result;
    // Room for either outcome; the final size is set by what is written.
    result.resize_and_overwrite(text.size() + replacement.size(), [&](char* out, std::size_t) {
        const std::size_t pos = copy_until_literal(out, text, target);
        if (pos == std::string_view::npos) {
            return text.size();
        }
        const char* end = put(put(out + pos, replacement), text.substr(pos + target.size()));
        return static_cast<std::size_t>(end - out);
    });
    return result;
}

}  // namespace cloakweave
