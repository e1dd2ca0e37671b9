// Structural padding: the ten dummy elements of the literal padding functions,
// placed where the statement's structure allows them soundly, whatever its
// case, spacing and layout. One forward scan of the text finds every place;
// an element whose place is missing or would change what the statement means
// is skipped, and the others still apply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text_edit.hpp"

namespace cloakweave {

// The elements, one bit each, in the order of the literal functions.
namespace element {
enum : std::uint32_t {
    query = 1U << 0,      // the comment shell around the statement
    column = 1U << 1,     // a constant column after the outermost SELECT list
    aggregate = 1U << 2,  // SUM(0) after the outermost SELECT list of an aggregating query
    cte = 1U << 3,        // a dummy common table expression
    join = 1U << 4,       // a one-row LEFT JOIN at the end of the outermost FROM clause
    orderby = 1U << 5,    // a constant first key of the outermost ORDER BY
    subquery = 1U << 6,   // a constant column in the first derived table of the outermost FROM
    insert = 1U << 7,     // the pad_col column and a 0 in every VALUES row
    update = 1U << 8,     // pad_col = 0 as the first assignment of the SET list
    delete_ = 1U << 9,    // 1=1 AND as the first condition of the top-level WHERE
};
inline constexpr std::size_t count = 10;
inline constexpr std::uint32_t all = (1U << count) - 1;
// insert and update write the pad_col column, which the table must have, so
// they apply only when asked for.
inline constexpr std::uint32_t defaults = all & ~(insert | update);
}  // namespace element

// The names of the elements, in bit order: element_names[i] names bit 1 << i.
inline constexpr std::string_view element_names[element::count] = {
    "query", "column", "aggregate", "cte", "join", "orderby", "subquery", "insert", "update", "delete",
};

// The bit of the element called `name`, or 0 when no element has that name.
std::uint32_t element_bit(std::string_view name) noexcept;

// Adds to `edits` the insertions that place `elements` (a set of element
// bits) in every statement of `sql`, in order of position.
void structure_edits(std::string_view sql, std::uint32_t elements, Edits& edits);

// `sql` with `elements` placed, as a new string.
std::string structurally_padded(std::string_view sql, std::uint32_t elements);

}  // namespace cloakweave
