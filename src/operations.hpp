// The operations behind the twelve exported functions, as planners: each
// reads the SQL text and adds the edits that make its result. The exported
// C++ functions and the Python module both run these, so each operation is
// written once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text_edit.hpp"

namespace cloakweave {

using Planner = void (*)(std::string_view sql, Edits& edits);

void pad_query_edits(std::string_view sql, Edits& edits);
void pad_column_edits(std::string_view sql, Edits& edits);
void pad_aggregate_edits(std::string_view sql, Edits& edits);
void pad_cte_edits(std::string_view sql, Edits& edits);
void pad_join_edits(std::string_view sql, Edits& edits);
void pad_orderby_edits(std::string_view sql, Edits& edits);
void pad_subquery_edits(std::string_view sql, Edits& edits);
void pad_insert_edits(std::string_view sql, Edits& edits);
void pad_update_edits(std::string_view sql, Edits& edits);
void pad_delete_edits(std::string_view sql, Edits& edits);

// The decimal text of a count, kept where the edits that insert it can see it.
struct CountText {
    char digits[24];
    std::size_t size;
    std::string_view view() const noexcept { return {digits, size}; }
};

// The noisy count of a private resize: checks `true_count`, draws the noise
// (which checks the privacy parameters) and adds it.
std::int64_t noisy_count(std::int64_t true_count, double epsilon, double delta, double sensitivity);

// Plans the edits that make `count` the final LIMIT of `sql`. `count` must
// outlive `edits`.
void limit_edits(std::string_view sql, const CountText& count, Edits& edits);

CountText count_text(std::int64_t count) noexcept;

// Takes one trailing semicolon, and the white space on either side of it, off
// `body`; white space here is what the C library's isspace accepts. Says
// whether there was one.
bool strip_trailing_semicolon(std::string_view& body);

// `sql` with `count` as its final LIMIT, as a new string.
std::string with_final_limit(std::string_view sql, std::int64_t count);

// `sql` edited by `planner`, as a new string.
std::string edited_by(std::string_view sql, Planner planner);

}  // namespace cloakweave
