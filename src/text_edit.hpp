// Internal text primitives shared by the padding and resize functions.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace cloakweave {

// Position of the first occurrence of `needle` in `haystack`, or npos.
// Byte-exact and locale-independent; never slower than the C library's memmem.
std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept;

// find_literal that copies `text` to `out` (room for text.size() bytes) as it
// searches, so that the text is read once for both. Returns the position of
// the first occurrence of `needle`, or npos; out[0, pos) then holds
// text[0, pos), or all of `text` when there is none. Bytes of `out` beyond
// the match are unspecified.
std::size_t copy_until_literal(char* out, std::string_view text, std::string_view needle) noexcept;

// copy_until_literal for the first line feed or carriage return.
std::size_t copy_until_line_break(char* out, std::string_view text) noexcept;

// `text` with its first occurrence of `target` replaced by `replacement`, or an
// unchanged copy when `target` does not occur.
std::string replace_first(std::string_view text, std::string_view target,
                          std::string_view replacement);

// Copies `piece` to `out` and returns the end of the copy. An empty piece may
// carry a null pointer, which memcpy must not be given even for no bytes.
inline char* put(char* out, std::string_view piece) noexcept {
    if (!piece.empty()) {
        std::memcpy(out, piece.data(), piece.size());
    }
    return out + piece.size();
}

// `prefix`, `text` and `suffix` in one new string, written once.
inline std::string wrap(std::string_view prefix, std::string_view text, std::string_view suffix) {
    std::string result;
    result.resize_and_overwrite(prefix.size() + text.size() + suffix.size(),
                                [&](char* out, std::size_t size) {
                                    put(put(put(out, prefix), text), suffix);
                                    return size;
                                });
    return result;
}

}  // namespace cloakweave
