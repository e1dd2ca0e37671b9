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
// to three, and structural padding a dozen or so per statement, so the first
// sixteen live inside the object.
//
// Besides them, one text may be inserted at many positions, which are kept
// as positions only: a long INSERT gets one per VALUES row, and a position
// takes a quarter of the memory of an edit, which for millions of rows is
// much of a call's time. The positions are in order too, none inside a span
// that an edit erases; at a position where an edit starts, the repeated
// insertion comes first.
class Edits {
public:
    Edits() = default;
    Edits(const Edits&) = delete;
    Edits& operator=(const Edits&) = delete;
    ~Edits() {
        // The thread's buffer is looked at only when there are positions:
        // from a shared library, a thread_local costs a call to find.
        if (repeated_.capacity() != 0) [[unlikely]] {
            keep_positions_buffer();
        }
    }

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

    // Inserts `text` at `pos`, as one of the repeated insertions, which all
    // insert the same text.
    void insert_repeated(std::size_t pos, std::string_view text) {
        if (repeated_.capacity() == 0) [[unlikely]] {
            repeated_.swap(spare_positions);
        }
        repeated_text_ = text;
        repeated_.push_back(pos);
    }
    std::size_t repeated_count() const noexcept { return repeated_.size(); }
    // Takes back the repeated insertions after the first `count`.
    void drop_repeated(std::size_t count) { repeated_.resize(count); }

    bool empty() const noexcept { return count_ == 0 && repeated_.empty(); }

    // Calls visit(edit) for every edit, the repeated insertions among them,
    // in order of position.
    template <class Visit>
    void each(const Visit& visit) const {
        const std::size_t* repeated = repeated_.data();
        const std::size_t* const repeated_end = repeated + repeated_.size();
        const Edit* const edits = spilled_.empty() ? inline_ : spilled_.data();
        for (const Edit* edit = edits; edit != edits + count_; ++edit) {
            for (; repeated != repeated_end && *repeated <= edit->pos; ++repeated) {
                visit(Edit{*repeated, 0, repeated_text_});
            }
            visit(*edit);
        }
        for (; repeated != repeated_end; ++repeated) {
            visit(Edit{*repeated, 0, repeated_text_});
        }
    }

    // The size of the edited text, for an original of `size` units.
    std::size_t edited_size(std::size_t size) const noexcept {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size) + growth_) +
               repeated_.size() * repeated_text_.size();
    }

private:
    // The positions' buffer of the last call that had them, kept for the next
    // call on the same thread: a buffer fresh from the system costs a page
    // fault for each 4 KB written, which for the rows of a long INSERT took
    // longer than finding them. Buffers beyond 16 MB (two million rows) are
    // not kept, so that one huge statement does not hold its memory for good.
    static constexpr std::size_t kept_positions_capacity =
        (std::size_t{16} << 20) / sizeof(std::size_t);
    static inline thread_local std::vector<std::size_t> spare_positions;

    void keep_positions_buffer() noexcept {
        if (repeated_.capacity() <= kept_positions_capacity &&
            repeated_.capacity() > spare_positions.capacity()) {
            repeated_.clear();
            repeated_.swap(spare_positions);
        }
    }

    static constexpr std::size_t inline_capacity = 16;
    Edit inline_[inline_capacity];  // the first count_ are set; left unset, for speed
    std::vector<Edit> spilled_;
    std::size_t count_ = 0;
    std::ptrdiff_t growth_ = 0;
    std::vector<std::size_t> repeated_;
    std::string_view repeated_text_;
};

// Writes the ASCII `text` to `out` as units of its type and returns the end.
template <class Unit>
Unit* put_ascii(Unit* out, std::string_view text) noexcept {
    if constexpr (sizeof(Unit) == 1) {
        if (!text.empty()) {  // an empty view may carry a null pointer, which memcpy must not get
            std::memcpy(out, text.data(), text.size());
        }
        return out + text.size();
    } else {
        return std::transform(text.begin(), text.end(), out, [](char c) {
            return static_cast<Unit>(static_cast<unsigned char>(c));
        });
    }
}

// Writes a text of `size` units with `edits` applied to `out`, which has room
// for edits.edited_size(size) units, and returns the end of what was written.
// `copy_run(out, from, to)` writes the original units [from, to) to `out` and
// returns the end of what it wrote: a plain copy when `out` has the text's own
// units, a conversion when it has others (UTF-8 bytes decoded into the code
// units of a Python str).
template <class Unit, class CopyRun>
Unit* write_edits(Unit* out, std::size_t size, const Edits& edits, CopyRun copy_run) {
    std::size_t from = 0;
    edits.each([&](const Edit& edit) {
        out = copy_run(out, from, edit.pos);
        out = put_ascii(out, edit.insert);
        from = edit.pos + edit.erase;
    });
    return copy_run(out, from, size);
}

// write_edits for a text whose units are the units of `out`: bytes, or the
// 1-, 2- or 4-byte code units of a Python str.
template <class Unit>
Unit* write_edited(Unit* out, const Unit* text, std::size_t size, const Edits& edits) noexcept {
    return write_edits(out, size, edits, [text](Unit* to, std::size_t from, std::size_t until) {
        if (until != from) {
            std::memcpy(to, text + from, (until - from) * sizeof(Unit));
        }
        return to + (until - from);
    });
}

// `text` with `edits` applied, in a new string written once.
std::string edited(std::string_view text, const Edits& edits);

// Position of the first occurrence of `needle` in `haystack`, or npos.
// Byte-exact and locale-independent; never slower than the C library's memmem.
std::size_t find_literal(std::string_view haystack, std::string_view needle) noexcept;

// A test that a caller makes of each match of a search: holds(context, pos)
// for the match at `pos`. The search goes on past a match that fails it.
struct MatchTest {
    bool (*holds)(const void* context, std::size_t pos) noexcept;
    const void* context;
};

// Position of the first occurrence of `name` in `text` that lies in [from,
// to) as a whole word (no word byte right before or after it in `text`), with
// its ASCII letters in any case, and passes `test`; npos when there is none.
// Bytes are compared with bit 0x20 set, so a byte that is no letter may
// match one that differs from it in that bit.
std::size_t find_word_folded(std::string_view text, std::size_t from, std::size_t to,
                             std::string_view name, MatchTest test) noexcept;

// Position of the first line feed or carriage return in `text`, or npos.
std::size_t find_line_break(std::string_view text) noexcept;

// Plans the edit that puts `replacement` in place of the first occurrence of
// `target` in `text`; none when `target` does not occur.
void replace_first(std::string_view text, std::string_view target, std::string_view replacement,
                   Edits& edits);

}  // namespace cloakweave
