// Every padding function on arbitrary bytes: the output is the input, or the
// input with exactly its one documented insertion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloakweave.hpp"

namespace {

using Padding = std::string (*)(const std::string&);

struct Insertion {
    Padding pad;
    const char* target;
    std::size_t offset;  // where the piece goes, from the start of the match
    const char* piece;
};

const Insertion insertions[] = {
    {cloakweave_pad_column, "SELECT *", 8, ", /* cloakweave */ 1 as pad_col /* end */"},
    {cloakweave_pad_aggregate, "AVG(salary) as avg_salary", 25,
     ", /* cloakweave */ SUM(0) as pad_agg /* end */"},
    {cloakweave_pad_cte, "WITH ", 5, "dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ "},
    {cloakweave_pad_orderby, "ORDER BY ", 9, "0 /* cloakweave */, "},
    {cloakweave_pad_subquery, "SELECT AVG(price) FROM products", 17,
     ", /* cloakweave */ 0 as pad_col /* end */"},
    {cloakweave_pad_insert, ") VALUES (", 0, ", pad_col /* cloakweave */"},
    {cloakweave_pad_update, "SET ", 4, "pad_col = 0, /* cloakweave */ "},
    {cloakweave_pad_delete, "WHERE ", 6, "1=1 /* cloakweave */ AND "},
};

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    for (const Insertion& edit : insertions) {
        std::string expected = sql;
        if (const std::size_t pos = sql.find(edit.target); pos != std::string::npos) {
            expected.insert(pos + edit.offset, edit.piece);
        }
        require(edit.pad(sql) == expected);
    }
    require(cloakweave_pad_join(sql) ==
            sql + " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */");
    require(cloakweave_pad_query(sql) ==
            "\n    -- cloakweave padding\n    " + sql + "\n    -- end padding\n");
    return 0;
}
