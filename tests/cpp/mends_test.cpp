// The operations whose plain literal edit gives SQL that no engine runs, on
// texts where the statement's structure decides the edit: each table gives
// the input and the whole expected output (an empty expectation: today's
// literal edit, which is still right there).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cloakweave.hpp"
#include "operations.hpp"

namespace {

struct Case {
    std::string sql;
    std::string expected;
};

using Operation = std::string (*)(const std::string&);

void expect_all(Operation operation, const std::vector<Case>& cases, Operation literal_edit) {
    for (const Case& c : cases) {
        // Because an empty expectation selects the literal edit, a table cannot ask for an output
        // that is itself empty. For the input "" in the join table, the expected text is the bare
        // join.
        const std::string expected = c.expected.empty() ? literal_edit(c.sql) : c.expected;
        EXPECT_EQ(operation(c.sql), expected) << "sql: " << c.sql;
    }
}

// The edits as they were before the mends, for the cases that keep them.
std::string with_inserted(const std::string& sql, const std::string& target, std::size_t offset,
                          const std::string& piece) {
    // Only the first occurrence of target is edited, with its case as written and with no regard
    // to quotes or comments. The offset counts from the start of the match, and a text without the
    // target comes back unchanged.
    std::string out = sql;
    if (const std::size_t pos = sql.find(target); pos != std::string::npos) {
        out.insert(pos + offset, piece);
    }
    return out;
}

const std::string key = "0 /* cloakweave */, ";
// The offset 9 is the length of "ORDER BY ", so the key lands in front of the first sort key. In
// "-- ORDER BY x" that puts it inside the comment, which is what the tables expect there.
std::string literal_orderby(const std::string& sql) { return with_inserted(sql, "ORDER BY ", 9, key); }

TEST(Mends, OrderByKeyIsAConstantWhereItSortsAQuery) {
    // A bare integer in a query's ORDER BY is read as the position of an output column, and there
    // is no column 0. As an expression, 0+0 is a constant that leaves the order to the keys after
    // it.
    const std::string k = "0+0 /* cloakweave */, ";
    expect_all(cloakweave_pad_orderby,
               {
                   {"SELECT a, total FROM t ORDER BY total", "SELECT a, total FROM t ORDER BY " + k + "total"},
                   {"SELECT a FROM t UNION SELECT b FROM u ORDER BY a;",
                    "SELECT a FROM t UNION SELECT b FROM u ORDER BY " + k + "a;"},
                   {"SELECT * FROM (SELECT a FROM t ORDER BY a LIMIT 3) s",
                    "SELECT * FROM (SELECT a FROM t ORDER BY " + k + "a LIMIT 3) s"},
                   {"SELECT 1 WHERE 2 IN ((SELECT b FROM u ORDER BY b LIMIT 1))",
                    "SELECT 1 WHERE 2 IN ((SELECT b FROM u ORDER BY " + k + "b LIMIT 1))"},
                   {"WITH c AS (\n  SELECT a FROM t ORDER BY a) SELECT * FROM c",
                    "WITH c AS (\n  SELECT a FROM t ORDER BY " + k + "a) SELECT * FROM c"},
                   {"select f(x) from t /* ( */ ORDER BY 1", "select f(x) from t /* ( */ ORDER BY " + k + "1"},
                   // Windows and aggregates read no position: the key stays 0.
                   {"SELECT RANK() OVER (ORDER BY a) FROM t ORDER BY b", ""},
                   {"SELECT RANK() OVER (PARTITION BY c ORDER BY a) FROM t", ""},
                   {"SELECT string_agg(a, ',' ORDER BY a) FROM t", ""},
                   {"SELECT array_agg((a) ORDER BY a) FROM t", ""},
                   // Not code, or not the keyword itself.
                   {"-- ORDER BY x\nSELECT a FROM t ORDER BY a", ""},
                   {"SELECT 'ORDER BY ' FROM t ORDER BY a", ""},
                   {"SELECT \"ORDER BY \" FROM t", ""},
                   {"SELECT a XORDER BY a", ""},
               },
               literal_orderby);
}

// The trailing comma makes this a complete list entry that can stand in front of an existing CTE,
// so it has to go before the first name and never after the last.
const std::string cte = "dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ";
// The offset 5 is the length of "WITH ". Before RECURSIVE this would give "WITH dummy_cte AS
// (...), RECURSIVE r", where the keyword no longer follows WITH.
std::string literal_cte(const std::string& sql) { return with_inserted(sql, "WITH ", 5, cte); }

TEST(Mends, DummyCteFollowsRecursive) {
    // RECURSIVE counts in any case, but only as a whole word with white space behind it:
    // "RECURSIVEr" and "RECURSIVE(" keep the plain edit. The entry goes after all of that white
    // space and before a comment, so the line break and indent in the second case stay ahead of
    // it.
    expect_all(cloakweave_pad_cte,
               {
                   {"WITH RECURSIVE r AS (SELECT 1) SELECT * FROM r",
                    "WITH RECURSIVE " + cte + "r AS (SELECT 1) SELECT * FROM r"},
                   {"WITH recursive\n  r(n) AS (SELECT 1) SELECT n FROM r",
                    "WITH recursive\n  " + cte + "r(n) AS (SELECT 1) SELECT n FROM r"},
                   {"WITH RECURSIVE /* c */ r AS (SELECT 1) TABLE r",
                    "WITH RECURSIVE " + cte + "/* c */ r AS (SELECT 1) TABLE r"},
                   {"WITH RECURSIVE ", "WITH RECURSIVE " + cte},
                   {"WITH RECURSIVEr AS (SELECT 1) SELECT 1", ""},
                   {"WITH RECURSIVE(", ""},
                   {"SELECT 'WITH RECURSIVE x'", ""},
                   {"-- WITH RECURSIVE\nWITH RECURSIVE r AS (SELECT 1) SELECT 1", ""},
                   {"STARTS_WITH RECURSIVE a", ""},
                   {"WITH r AS (SELECT 1) SELECT * FROM r", ""},
               },
               literal_cte);
}

const std::string column = ", pad_col /* cloakweave */";
std::string literal_insert(const std::string& sql) { return with_inserted(sql, ") VALUES (", 0, column); }

TEST(Mends, EveryValuesRowGetsTheDummyValue) {
    // Each row needs one value per column, so ", 0" goes in front of every row's own closing
    // parenthesis, past nested calls, quoted text and comments. In the third case it follows the
    // line break, since before it the line comment would swallow it. Rows are edited all or none:
    // with "(1), DEFAULT" even the first row gets no 0. A second INSERT in the same text is left
    // alone.
    expect_all(cloakweave_pad_insert,
               {
                   {"INSERT INTO t (a, b) VALUES (7, 120)",
                    "INSERT INTO t (a, b" + column + ") VALUES (7, 120, 0)"},
                   {"INSERT INTO t (a) VALUES (1), (2) ,\n((3)) ;",
                    "INSERT INTO t (a" + column + ") VALUES (1, 0), (2, 0) ,\n((3), 0) ;"},
                   {"INSERT INTO t (a, b) VALUES ('x)', \")\") /* ) */, (f(1), 2 -- )\n) RETURNING a",
                    "INSERT INTO t (a, b" + column +
                        ") VALUES ('x)', \")\", 0) /* ) */, (f(1), 2 -- )\n, 0) RETURNING a"},
                   {"INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO NOTHING; INSERT INTO u (b) VALUES (2)",
                    "INSERT INTO t (a" + column + ") VALUES (1, 0) ON CONFLICT (a) DO NOTHING; "
                                                  "INSERT INTO u (b) VALUES (2)"},
                   // Rows that cannot be told apart, or no list in code: the column only.
                   {"INSERT INTO t (a) VALUES (1, 'x", ""},
                   {"INSERT INTO t (a) VALUES (1), DEFAULT", ""},
                   {"INSERT INTO t (a) VALUES (1),", ""},
                   {"INSERT INTO t (a) VALUES ( /* none */ )", ""},
                   {"INSERT INTO t (a) VALUES ((1)", ""},
                   {"SELECT ') VALUES (1)'", ""},
                   {"-- x) VALUES (1)\nINSERT INTO t (a) VALUES (1)", ""},
               },
               literal_insert);
}

// The joined subquery has exactly one row and the condition is always true, so each row of the
// statement matches once and the row count stays the same.
const std::string join = " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */";
std::string literal_join(const std::string& sql) { return sql + join; }

TEST(Mends, JoinEndsTheFromClause) {
    // The join goes right behind the last item of the last top-level FROM, ahead of any white
    // space, comment or clause that follows. After "t -- all" an appended join would be part of
    // the comment, but with a line break at the end appending works. In a UNION the last branch
    // alone gets it, and the FROM of IS DISTINCT FROM starts no clause.
    expect_all(cloakweave_pad_join,
               {
                   {"SELECT * FROM t WHERE a = 1;", "SELECT * FROM t" + join + " WHERE a = 1;"},
                   {"SELECT * FROM t;", "SELECT * FROM t" + join + ";"},
                   {"SELECT * FROM t -- all", "SELECT * FROM t" + join + " -- all"},
                   {"SELECT * FROM t /* all", "SELECT * FROM t" + join + " /* all"},
                   {"SELECT a, COUNT(*) FROM t JOIN u ON t.id = u.id GROUP BY a HAVING COUNT(*) > 1 "
                    "ORDER BY a LIMIT 5",
                    "SELECT a, COUNT(*) FROM t JOIN u ON t.id = u.id" + join +
                        " GROUP BY a HAVING COUNT(*) > 1 ORDER BY a LIMIT 5"},
                   {"select * from t, u\nwindow w as (order by a)\nfor update",
                    "select * from t, u" + join + "\nwindow w as (order by a)\nfor update"},
                   {"SELECT a FROM t WHERE x UNION ALL SELECT b FROM u WHERE y ORDER BY 1",
                    "SELECT a FROM t WHERE x UNION ALL SELECT b FROM u" + join + " WHERE y ORDER BY 1"},
                   {"WITH c AS (SELECT a FROM t WHERE a > 1) SELECT * FROM c WHERE a < 5",
                    "WITH c AS (SELECT a FROM t WHERE a > 1) SELECT * FROM c" + join + " WHERE a < 5"},
                   {"SELECT * FROM (SELECT a FROM t LIMIT 1) s /* x */ OFFSET 1",
                    "SELECT * FROM (SELECT a FROM t LIMIT 1) s" + join + " /* x */ OFFSET 1"},
                   {"SELECT * FROM t WHERE a IS DISTINCT FROM b", "SELECT * FROM t" + join + " WHERE a IS DISTINCT FROM b"},
                   {"SELECT * FROM t WHERE a = 'x; -- y' ; ; -- end",
                    "SELECT * FROM t" + join + " WHERE a = 'x; -- y' ; ; -- end"},
                   {"SELECT 1; SELECT * FROM u FETCH FIRST 1 ROW ONLY",
                    "SELECT 1; SELECT * FROM u" + join + " FETCH FIRST 1 ROW ONLY"},
                   // Appended, the join already ends the FROM clause.
                   {"SELECT * FROM t", ""},
                   {"SELECT * FROM t -- all\n", ""},
                   {"SELECT * FROM t /* all */", ""},
                   {"SELECT * FROM a WHERE x; SELECT * FROM b", ""},
                   // No top-level FROM in the last branch or statement, or no SELECT.
                   {"SELECT a FROM t WHERE x UNION (SELECT b FROM u WHERE y)", ""},
                   {"SELECT a FROM t WHERE x UNION SELECT 1", ""},
                   {"SELECT * FROM a; SELECT 1;", ""},
                   {"SELECT a IS DISTINCT FROM b;", ""},
                   {"SELECT 'FROM x' WHERE true", ""},
                   {"UPDATE t SET a = 1 FROM u WHERE t.id = u.id", ""},
                   {"WITH c AS (SELECT 1) DELETE FROM t WHERE a IN (SELECT * FROM c)", ""},
                   {"(SELECT * FROM t WHERE a)", ""},
                   {"", ""},
               },
               literal_join);
}

// The LIMIT rewrite as it was before the mends: what the backward reading
// finds, or an appended clause.
std::string literal_limit(const std::string& sql) {
    std::string_view body = sql;
    const bool had_semi = cloakweave::strip_trailing_semicolon(body);
    return std::string(body) + " LIMIT 97" + (had_semi ? ";" : "");
}

// Fixes the count so that the function fits Operation. No input in the table contains 97, so the
// output shows which number was replaced.
std::string with_limit_97(const std::string& sql) { return cloakweave::with_final_limit(sql, 97); }

TEST(Mends, FinalLimitClauseInEveryForm) {
    // White space tells the two rewrites apart. "FROM t\nLIMIT 10" is recognised backwards and its
    // line break becomes one space, while a further line break earlier in the text leads to the
    // edit in place, which keeps every other byte. In "LIMIT 5, 10" the second number is the
    // count, so 5 stays. FETCH FIRST ROW has no number to replace and gets one inserted. A LIMIT
    // inside parentheses belongs to the subquery and is not the final clause.
    expect_all(with_limit_97,
               {
                   // Over several lines, the count is set in place.
                   {"SELECT *\nFROM t\nLIMIT 10;", "SELECT *\nFROM t\nLIMIT 97;"},
                   {"SELECT *\r\nFROM t\r\nLIMIT 10;\r\n", "SELECT *\r\nFROM t\r\nLIMIT 97;\r\n"},
                   {"select a\nfrom t\nlimit\n  10\n", "select a\nfrom t\nlimit\n  97\n"},
                   {"SELECT *\nFROM t OFFSET 5\nLIMIT 10", "SELECT *\nFROM t OFFSET 5\nLIMIT 97"},
                   // The forms the backward reading does not know.
                   {"SELECT * FROM t LIMIT ALL", "SELECT * FROM t LIMIT 97"},
                   {"SELECT * FROM t limit all;", "SELECT * FROM t limit 97;"},
                   {"SELECT * FROM t LIMIT 5 OFFSET 10", "SELECT * FROM t LIMIT 97 OFFSET 10"},
                   {"SELECT * FROM t LIMIT ALL OFFSET 10 ;", "SELECT * FROM t LIMIT 97 OFFSET 10 ;"},
                   {"SELECT * FROM t LIMIT 5, 10", "SELECT * FROM t LIMIT 5, 97"},
                   {"SELECT * FROM t FETCH FIRST 10 ROWS ONLY", "SELECT * FROM t FETCH FIRST 97 ROWS ONLY"},
                   {"SELECT * FROM t OFFSET 2 ROWS\nfetch next 1 row only;",
                    "SELECT * FROM t OFFSET 2 ROWS\nfetch next 97 row only;"},
                   {"SELECT * FROM t FETCH FIRST ROW ONLY", "SELECT * FROM t FETCH FIRST 97 ROW ONLY"},
                   // Trailing comments and semicolons stay last.
                   {"SELECT * FROM t LIMIT 10; -- end", "SELECT * FROM t LIMIT 97; -- end"},
                   {"SELECT * FROM t LIMIT 5 /* keep */", "SELECT * FROM t LIMIT 97 /* keep */"},
                   {"SELECT 1; -- done", "SELECT 1 LIMIT 97; -- done"},
                   {"SELECT 1 -- done", "SELECT 1 LIMIT 97 -- done"},
                   {"SELECT 1 -- done\n;", "SELECT 1 LIMIT 97 -- done\n;"},
                   {"SELECT 1 -- a ;", "SELECT 1 LIMIT 97 -- a ;"},
                   {"SELECT 1; /* c */", "SELECT 1 LIMIT 97; /* c */"},
                   {"SELECT 1;\n-- a\n-- b\n", "SELECT 1 LIMIT 97;\n-- a\n-- b\n"},
                   {"SELECT 1;;", "SELECT 1 LIMIT 97;;"},
                   {"SELECT * FROM (SELECT * FROM t LIMIT 5 OFFSET 1) s -- c",
                    "SELECT * FROM (SELECT * FROM t LIMIT 5 OFFSET 1) s LIMIT 97 -- c"},
                   // Appended where it works already, or where nothing can work.
                   {"SELECT 1 /* c */ ;", ""},
                   {"SELECT 1 -- c\n", ""},
                   {"SELECT a FROM t OFFSET 5", ""},
                   {"SELECT * FROM t WHERE x IN (SELECT y FROM u LIMIT 5, 1)", ""},
                   {"SELECT * FROM t LIMIT $1", ""},
                   {"SELECT * FROM t LIMIT -5 -- c\n", ""},
                   {"SELECT 'a -- b", ""},
                   {"SELECT (1 -- c", ""},
                   {"-- c", ""},
                   // An unterminated block comment is not looked for.
                   {"SELECT 1 /* c", ""},
                   // What the backward reading recognises keeps its rewrite...
                   {"SELECT * FROM t\nLIMIT 10", "SELECT * FROM t LIMIT 97"},
                   {"SELECT '--' FROM t  LIMIT 10", "SELECT '--' FROM t LIMIT 97"},
                   // ...unless a line comment ends the line before the clause:
                   // joining the lines would put the new clause in the comment.
                   {"SELECT 1 -- c\n LIMIT 10", "SELECT 1 -- c\n LIMIT 97"},
                   {"SELECT a FROM t -- c\nLIMIT 10 ;", "SELECT a FROM t -- c\nLIMIT 97 ;"},
               },
               literal_limit);
}


// pad_orderby and pad_insert read the text before their target without a
// scan when it holds no comment and no quoted text but '...' strings. A
// comment in front of the text makes them scan, and may not change the
// edit: the two readings agree on generated texts.
TEST(Mends, ReadingWithoutAScanAgreesWithTheScan) {
    // The pieces hold both targets next to the parentheses, quotes and words that can change how a
    // target is read. No piece is a comment mark, but "-" twice or "/" before "*" can form one by
    // chance.
    const std::vector<std::string> pieces = {
        "ORDER BY ", ") VALUES (", "(", ")", "SELECT ", "select ", "over ", "'", "''", "x", ", ",
        " ", "\n", "with", "(select 1", "1.5", "-", "*", "/", ";",
    };
    // With a fixed seed, and the remainder taken directly instead of through a distribution, the
    // generator gives the same texts on every platform, so a failing text comes up again.
    std::mt19937_64 g(11);
    for (int i = 0; i < 100'000; ++i) {
        std::string text;
        // Every tenth text has up to 119 pieces and the others up to 15. A draw of zero leaves the
        // text empty, which is tested too.
        for (std::size_t n = g() % (i % 10 == 0 ? 120 : 16); n > 0; --n) {
            text += pieces[g() % pieces.size()];
        }
        for (const auto pad : {cloakweave_pad_orderby, cloakweave_pad_insert}) {
            const std::string scanned = pad("/**/" + text);
            // The edit must leave the added comment alone. Only then does dropping four bytes give
            // the edit of the text itself, and the check also ensures that substr(4) has four
            // bytes to skip.
            ASSERT_EQ(scanned.substr(0, 4), "/**/");
            ASSERT_EQ(pad(text), scanned.substr(4)) << "text: " << text;
        }
    }
}

}  // namespace
