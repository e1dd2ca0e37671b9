// Every padding function on arbitrary bytes: the output is the input, or the
// input with its one documented insertion, or with that insertion where a
// mend moves it or adds its own pieces to it:
// - pad_orderby may write the dummy key as 0+0;
// - pad_cte may put the dummy CTE after RECURSIVE and the white space behind it;
// - pad_insert may add ", 0" before closing parentheses after the column list;
// - pad_join may put the join at any position instead of the end.
// No insertion splits a UTF-8 sequence: a byte next to it is ASCII.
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
    {cloakweave_pad_subquery, "SELECT AVG(price) FROM products", 17,
     ", /* cloakweave */ 0 as pad_col /* end */"},
    {cloakweave_pad_update, "SET ", 4, "pad_col = 0, /* cloakweave */ "},
    {cloakweave_pad_delete, "WHERE ", 6, "1=1 /* cloakweave */ AND "},
};

const std::string cte = "dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ";
const std::string column = ", pad_col /* cloakweave */";
const std::string join = " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Whether a position of `text` lies between characters.
bool between_characters(const std::string& text, std::size_t pos) {
    return pos == 0 || pos == text.size() || is_ascii(text[pos - 1]) || is_ascii(text[pos]);
}

std::string inserted(const std::string& text, std::size_t pos, const std::string& piece) {
    std::string out = text;
    out.insert(pos, piece);
    return out;
}

// Where the dummy CTE may go for the WITH at `pos`: after "WITH ", or after
// RECURSIVE and the white space behind it.
bool cte_in_place(const std::string& sql, std::size_t pos, const std::string& out) {
    if (out == inserted(sql, pos + 5, cte)) {
        return true;
    }
    std::size_t end = pos + 5 + 9;
    if (end >= sql.size() || !is_space(sql[end])) {
        return false;
    }
    for (std::size_t i = 0; i < 9; ++i) {
        if ((sql[pos + 5 + i] | 0x20) != "recursive"[i]) {
            return false;
        }
    }
    while (end < sql.size() && is_space(sql[end])) {
        ++end;
    }
    return out == inserted(sql, end, cte);
}

// Whether `out` is `sql` with the column piece before `pos` and ", 0" before
// some closing parentheses after it.
bool values_in_place(const std::string& sql, std::size_t pos, const std::string& out) {
    const std::string head = sql.substr(0, pos) + column;
    if (out.compare(0, head.size(), head) != 0) {
        return false;
    }
    std::size_t i = pos;
    std::size_t j = head.size();
    while (i < sql.size() && j < out.size()) {
        if (sql[i] == out[j]) {
            ++i;
            ++j;
        } else if (sql[i] == ')' && out.compare(j, 3, ", 0") == 0) {
            j += 3;
        } else {
            return false;
        }
    }
    return i == sql.size() && j == out.size();
}

// Whether `out` is `sql` with the join inserted at one position between characters.
bool join_in_place(const std::string& sql, const std::string& out) {
    if (out.size() != sql.size() + join.size()) {
        return false;
    }
    std::size_t common = 0;
    while (common < sql.size() && sql[common] == out[common]) {
        ++common;
    }
    for (std::size_t at = common > join.size() ? common - join.size() : 0; at <= common; ++at) {
        if (out == inserted(sql, at, join)) {
            return between_characters(sql, at);
        }
    }
    return false;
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

    const std::size_t order_by = sql.find("ORDER BY ");
    const std::string by_key = cloakweave_pad_orderby(sql);
    require(order_by == std::string::npos
                ? by_key == sql
                : by_key == inserted(sql, order_by + 9, "0 /* cloakweave */, ") ||
                      by_key == inserted(sql, order_by + 9, "0+0 /* cloakweave */, "));

    const std::size_t with = sql.find("WITH ");
    const std::string with_cte = cloakweave_pad_cte(sql);
    require(with == std::string::npos ? with_cte == sql : cte_in_place(sql, with, with_cte));

    const std::size_t values = sql.find(") VALUES (");
    const std::string with_column = cloakweave_pad_insert(sql);
    require(values == std::string::npos ? with_column == sql
                                        : values_in_place(sql, values, with_column));

    const std::string joined = cloakweave_pad_join(sql);
    require(joined == sql + join || join_in_place(sql, joined));
    require(cloakweave_pad_query(sql) ==
            "\n    -- cloakweave padding\n    " + sql + "\n    -- end padding\n");
    return 0;
}
