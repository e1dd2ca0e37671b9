// The text core shared by every operation: an operation reads the text once
// and describes its result as a short list of edits; one writer then writes
// the edited text once, into whatever buffer the caller owns (a std::string
// for the exported C++ functions, the new Python str for the module).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cloakweave {

// `erase` bytes at `pos` give way to `insert`. Inserted text is always ASCII,
// and edits start and end next to ASCII bytes, so an edit never splits a
// UTF-8 sequence and positions mean the same in any fixed-width encoding of
// the text whose non-ASCII characters are one unit each.
struct Edit {
    std::size_t pos;
    std::size_t erase;
    std::string_view insert;
};

// The edits of one text, in order of position and not overlapping (an edit
// may start where the one before it ends). Almost every operation makes one
// to three, so the first few live inside the object.
class Edits {
public:
    Edits() = default;
    Edits(const Edits&) = delete;
    Edits& operator=(const Edits&) = delete;

    void add(std::size_t pos, std::size_t erase, std::string_view insert) {
        const Edit edit{pos, erase, insert};
        if (spilled_.empty() && count_ < inline_capacity) {
            inline_[count_] = edit;
        } else {
            if (spilled_.empty()) {
                spilled_.assign(inline_, inline_ + count_);
            }
            spilled_.push_back(edit);
        }
        ++count_;
        growth_ += static_cast<std::ptrdiff_t>(insert.size()) - static_cast<std::ptrdiff_t>(erase);
    }
    void insert(std::size_t pos, std::string_view text) { add(pos, 0, text); }

    bool empty() const noexcept { return count_ == 0; }
    const Edit* begin() const noexcept { return spilled_.empty() ? inline_ : spilled_.data(); }
    const Edit* end() const noexcept { return begin() + count_; }

    // The size of the edited text, for an original of `size` units.
    std::size_t edited_size(std::size_t size) const noexcept {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size) + growth_);
    }

private:
    static constexpr std::size_t inline_capacity = 4;
    Edit inline_[inline_capacity]{};
    std::vector<Edit> spilled_;
    std::size_t count_ = 0;
    std::ptrdiff_t growth_ = 0;
};

// Copies `piece` to `out` and returns the end of the copy. An empty piece may
// carry a null pointer, which memcpy must not be given even for no bytes.
inline char* put(char* out, std::string_view piece) noexcept {
    if (!piece.empty()) {
        std::memcpy(out, piece.data(), piece.size());
    }
    return out + piece.size();
}

// Writes `text` (of `size` units of any width: bytes, or the 1-, 2- or 4-byte
// code units of a Python str) with `edits` applied to `out`, which has room
// for edits.edited_size(size) units. Returns the end of what was written.
template <class Unit>
Unit* write_edited(Unit* out, const Unit* text, std::size_t size, const Edits& edits) noexcept {
    const auto copy = [](Unit* to, const Unit* from, std::size_t count) {
        if (count != 0) {
            std::memcpy(to, from, count * sizeof(Unit));
        }
        return to + count;
    };
    std::size_t from = 0;
    for (const Edit& edit : edits) {
        out = copy(out, text + from, edit.pos - from);
        out = std::transform(edit.insert.begin(), edit.insert.end(), out,
                             [](char c) { return static_cast<Unit>(static_cast<unsigned char>(c)); });
        from = edit.pos + edit.erase;
    }
    return copy(out, text + from, size - from);
}

// `text` with `edits` applied, in a new string written once.
std::string edited(std::string_view text, const Edits& edits);

// Position of the first occurrence of `needle` in `haystack`, or npos.
// Byte-exact and locale-independent; never slower than the C library's memmem.
std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept;

// Position of the first line feed or carriage return in `text`, or npos.
std::size_t find_line_break(std::string_view text) noexcept;

// find_literal that copies `text` to `out` (room for text.size() bytes) as it
// searches, so that the text is read once for both. Returns the position of
// the first occurrence of `needle`, or npos; out[0, pos) then holds
// text[0, pos), or all of `text` when there is none. Bytes of `out` beyond
// the match are unspecified.
std::size_t copy_until_literal(char* out, std::string_view text, std::string_view needle) noexcept;

// copy_until_literal for the first line feed or carriage return.
std::size_t copy_until_line_break(char* out, std::string_view text) noexcept;

// Plans the edit that puts `replacement` in place of the first occurrence of
// `target` in `text`; none when `target` does not occur.
void replace_first(std::string_view text, std::string_view target, std::string_view replacement,
                   Edits& edits);

}  // namespace cloakweave
