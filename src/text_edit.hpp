// Internal text primitives shared by the padding and resize functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace cloakweave {

// Position of the first occurrence of `needle` in `haystack`, or npos.
// Byte-exact and locale-independent; never slower than the C library's memmem.
std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept;

// `text` with its first occurrence of `target` replaced by `replacement`, or an
// unchanged copy when `target` does not occur.
std::string replace_first(std::string_view text, std::string_view target,
                          std::string_view replacement);

// `prefix`, `text` and `suffix` in one new string, allocated once.
inline std::string wrap(std::string_view prefix, std::string_view text, std::string_view suffix) {
    std::string result;
    result.reserve(prefix.size() + text.size() + suffix.size());
    result.append(prefix).append(text).append(suffix);
    return result;
}

// Appends `text` to `result` up to the first hit of `search`, and returns the
// position of that hit in `text` (npos when there is none: then all of `text` is
// appended). `search(window)` returns the first position in `window` at which a
// match of `match_length` bytes starts, or npos.
//
// The text goes through in blocks that fit in cache: each block is searched and
// then copied while it is still there, so a long text is read from memory once
// instead of once for the search and again for the copy.
template <class Search>
std::size_t append_until_found(std::string& result, std::string_view text, Search search,
                               std::size_t match_length) {
    constexpr std::size_t block = std::size_t{64} * 1024;
    const std::size_t overlap = match_length > 0 ? match_length - 1 : 0;
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t rest = text.size() - done;
        const std::size_t hit = search(text.substr(done, std::min(rest, block + overlap)));
        if (hit != std::string_view::npos) {
            result.append(text.substr(done, hit));
            return done + hit;
        }
        const std::size_t step = std::min(rest, block);
        result.append(text.substr(done, step));
        done += step;
    }
    return std::string_view::npos;
}

}  // namespace cloakweave
