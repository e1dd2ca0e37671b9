// The texts of the dummy elements, as the literal padding functions and the
// structural padding both insert them: one definition, so that the two can
// never write different dummies.
#pragma once

#include <string_view>

namespace cloakweave::dummy {

// The comment shell around the statement.
inline constexpr std::string_view query_prefix = "\n    -- cloakweave padding\n    ";
inline constexpr std::string_view query_suffix = "\n    -- end padding\n";
// After the last item of a SELECT list.
inline constexpr std::string_view column = ", /* cloakweave */ 1 as pad_col /* end */";
inline constexpr std::string_view aggregate = ", /* cloakweave */ SUM(0) as pad_agg /* end */";
inline constexpr std::string_view subquery = ", /* cloakweave */ 0 as pad_col /* end */";
// First in a WITH list.
inline constexpr std::string_view cte_in_with = "dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ";
// At the end of a FROM clause.
inline constexpr std::string_view join =
    " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";
// First in an ORDER BY list: a constant, since a bare integer key is read as
// a column position.
inline constexpr std::string_view orderby = "0+0 /* cloakweave */, ";
// Last in an INSERT's column list, and last in each of its VALUES rows.
inline constexpr std::string_view insert_column = ", pad_col /* cloakweave */";
inline constexpr std::string_view insert_value = ", 0";
// First in an UPDATE's SET list, and first in a WHERE condition.
inline constexpr std::string_view update = "pad_col = 0, /* cloakweave */ ";
inline constexpr std::string_view delete_ = "1=1 /* cloakweave */ AND ";

}  // namespace cloakweave::dummy
