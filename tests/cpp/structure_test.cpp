// Structural padding: where each element lands on texts that a literal search
// gets wrong (case, layout, strings, comments, depth), where it must be
// skipped, and, on generated texts, that the insertions are well formed,
// that asking for several elements places each as it would alone, and that
// where the scanner's batches fall changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sql_scanner.hpp"
#include "structure.hpp"

namespace {

namespace element = cloakweave::element;
using cloakweave::structurally_padded;

// Short forms of the dummy texts, so that expected outputs stay readable.
std::string abbreviated(std::string text) {
    const std::pair<std::string, std::string> forms[] = {
        {"\n    -- cloakweave padding\n    ", "<Q>"},
        {"\n    -- end padding\n", "</Q>"},
        {", /* cloakweave */ 1 as pad_col /* end */", "<COL>"},
        {", /* cloakweave */ SUM(0) as pad_agg /* end */", "<AGG>"},
        {"dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ ", "<CTE>"},
        {"WITH dummy_cte AS (SELECT 1 as pad_col) /* cloakweave */ ", "<WITH>"},
        {" LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */", "<JOIN>"},
        {"0+0 /* cloakweave */, ", "<ORD>"},
        {", /* cloakweave */ 0 as pad_col /* end */", "<SUB>"},
        {", pad_col /* cloakweave */", "<INSCOL>"},
        {"pad_col = 0, /* cloakweave */ ", "<UPD>"},
        {"1=1 /* cloakweave */ AND ", "<DEL>"},
    };
    for (const auto& [full, form] : forms) {
        for (std::size_t at = text.find(full); at != std::string::npos; at = text.find(full, at)) {
            text.replace(at, full.size(), form);
        }
    }
    return text;
}

struct Case {
    const char* sql;
    std::uint32_t elements;
    const char* padded;  // abbreviated
};

constexpr std::uint32_t defaults = element::defaults;
constexpr std::uint32_t all = element::all;

const Case cases[] = {
    // Keywords in any case and layout.
    {"select a,\n\tsum(b)\nfrom t\nwhere c\ngroup by a\norder by a", defaults & ~element::query,
     "<WITH>select a,\n\tsum(b)<COL><AGG>\nfrom t<JOIN>\nwhere <DEL>c\ngroup by a\norder by <ORD>a"},
    {"SeLeCt X FrOm T OrDeR\tBy X dEsC", element::orderby | element::join,
     "SeLeCt X FrOm T<JOIN> OrDeR\tBy <ORD>X dEsC"},
    // Keywords in strings, quoted identifiers and comments are not keywords.
    {"select 'from x where' as \"order by\" -- from y\nfrom t", element::column | element::delete_,
     "select 'from x where' as \"order by\" -- from y\n<COL>from t"},
    // A block comment that the nested reading leaves open ends at its first
    // */, as SQLite, the one engine that runs such a text, reads it.
    {"select a from t /* t/*.csv */ where a > 0 order by a", defaults & ~element::query,
     "<WITH>select a<COL> from t<JOIN> /* t/*.csv */ where <DEL>a > 0 order by <ORD>a"},
    // The end of a SELECT list lies after the comments that follow its last
    // item (SQLite names the column by its text up to the next token), but
    // never inside a line comment that the text ends in, nor before it: the
    // column and aggregate are then left out. Other clauses end before their
    // comments.
    {"select a /* x */ -- y\nfrom t /* z */ where b", element::column | element::join,
     "select a /* x */ -- y\n<COL>from t<JOIN> /* z */ where b"},
    {"select a /* x */ -- y", element::column | element::aggregate, "select a /* x */ -- y"},
    {"select count(*) -- rows\n", element::column | element::aggregate,
     "select count(*) -- rows\n<COL><AGG>"},
    {"select a /* x */; select b -- y\n;", element::column,
     "select a /* x */<COL>; select b -- y\n<COL>;"},
    {"select * from (select a /* x */ from t) d", element::subquery,
     "select * from (select a /* x */<SUB> from t) d"},
    // A line comment with a lone carriage return ends there on PostgreSQL
    // and DuckDB: nothing goes past it, and where code follows the return,
    // the engines read different statements, which get the comment shell
    // only.
    {"select a /* x */ -- c\rfrom t\n/* y */ from u", element::column | element::query,
     "<Q>select a /* x */ -- c\rfrom t\n/* y */ from u</Q>"},
    {"select a from r -- x\r;\nselect a from r group by a;", element::aggregate | element::query,
     "<Q>select a from r -- x\r;\nselect a from r group by a;</Q>"},
    {"select a, b * 2 -- x\r -- y\nfrom t", element::column,
     "select a, b * 2 -- x\r -- y\n<COL>from t"},
    {"select a -- c\r\n/* y */ from u", element::column, "select a -- c\r\n/* y */<COL> from u"},
    // A word after AS is an alias, and one right after ':' or '@' a
    // parameter, whatever it spells.
    {"select a as window, b as group from t as order where a > :having order by a",
     defaults & ~element::query,
     "<WITH>select a as window, b as group<COL> from t as order<JOIN> where <DEL>a > :having "
     "order by <ORD>a"},
    {"select :from, @order from t where a > @group", element::column | element::aggregate,
     "select :from, @order<COL> from t where a > @group"},
    {"select a as union from t", element::column, "select a as union<COL> from t"},
    // Clause words that no clause can follow are bare aliases.
    {"select a qualify, b window from t offset where a > 0 order by a",
     element::column | element::join | element::orderby,
     "select a qualify, b window<COL> from t offset<JOIN> where a > 0 order by <ORD>a"},
    {"select * from t fetch", element::join, "select * from t fetch<JOIN>"},
    // So are they where an expression is to come, after an operator, ',',
    // '(' or a word such as ON; but not after '?', ']' or '*', which may end
    // one.
    {"select topic, offset + 1, window * 2 from k join t on t.o = qualify + 0 where for > 0",
     element::column | element::join,
     "select topic, offset + 1, window * 2<COL> from k join t on t.o = qualify + 0<JOIN> where "
     "for > 0"},
    {"select case when offset > 0 then window else fetch end, a from t join u on u.b = a and "
     "not qualify > 0",
     element::column | element::join,
     "select case when offset > 0 then window else fetch end, a<COL> from t join u on u.b = a and "
     "not qualify > 0<JOIN>"},
    {"select ? offset 1", element::column, "select ?<COL> offset 1"},
    {"select a[1] offset 1", element::column, "select a[1]<COL> offset 1"},
    {"select a, for from for where for.a > 0 for update", element::column | element::join,
     "select a, for<COL> from for<JOIN> where for.a > 0 for update"},
    {"select t.a from t join t qualify on qualify.a = t.a", element::join,
     "select t.a from t join t qualify on qualify.a = t.a<JOIN>"},
    {"select a from t window w as (order by a) qualify a > 0 offset 1 fetch first 1 row only",
     element::join | element::column,
     "select a<COL> from t<JOIN> window w as (order by a) qualify a > 0 offset 1 fetch first 1 row only"},
    {"select a /* where */ from t where $$ order by $$ = a", element::delete_ | element::orderby,
     "select a /* where */ from t where <DEL>$$ order by $$ = a"},
    // Only the outermost query: subqueries keep their clauses.
    {"select (select max(b) from u where u.c = t.c order by 1) from t", defaults & ~element::query,
     "<WITH>select (select max(b) from u where u.c = t.c order by 1)<COL> from t<JOIN>"},
    // A keyword right before the insertion gets a space.
    {"update t set(a)=(1) where(a>0)", element::update | element::delete_,
     "update t set <UPD>(a)=(1) where <DEL>(a>0)"},
    {"select a from t order by(a)", element::orderby, "select a from t order by <ORD>(a)"},
    // Insertions at the end go before a trailing comment and semicolon; the
    // comment shell goes around each statement, from the end of the one before.
    {"select a from t; -- x\nselect b from u -- y", element::query | element::join,
     "<Q>select a from t<JOIN>;</Q><Q> -- x\nselect b from u<JOIN> -- y</Q>"},
    // WITH: the dummy CTE goes first, after RECURSIVE; a SELECT, INSERT,
    // UPDATE or DELETE without a leading WITH gets one of its own.
    // CTE names spelled like keywords, SEARCH and CYCLE clauses, and
    // DuckDB's USING KEY leave the main statement to its keyword.
    {"with current as (select a from t), values as (select 1) select a from current where a > 1",
     element::cte | element::delete_ | element::join,
     "with <CTE>current as (select a from t), values as (select 1) select a from current<JOIN> where "
     "<DEL>a > 1"},
    {"with recursive n(i) as (select 1) search depth first by i set o select i from n order by o",
     element::column | element::orderby,
     "with recursive n(i) as (select 1) search depth first by i set o select i<COL> from n order by "
     "<ORD>o"},
    {"with recursive n(i) as (select 1) cycle i set c using p, m as (select 2) select i from n",
     element::column,
     "with recursive n(i) as (select 1) cycle i set c using p, m as (select 2) select i<COL> from n"},
    {"with recursive t(a) using key (a) as (select 1) select a from t", element::cte | element::column,
     "with recursive <CTE>t(a) using key (a) as (select 1) select a<COL> from t"},
    {"with x as (select 1) merge into t using x on true when matched then update set a = 1",
     element::update | element::cte,
     "with x as (select 1) merge into t using x on true when matched then update set a = 1"},
    {"with recursive n(i) as (select 1) select i from n", element::cte,
     "with recursive <CTE>n(i) as (select 1) select i from n"},
    // A CTE may be named recursive.
    {"with recursive recursive(i) as (select 1) select i from recursive", element::cte,
     "with recursive <CTE>recursive(i) as (select 1) select i from recursive"},
    {"with recursive as (select 1) select * from recursive", element::cte,
     "with <CTE>recursive as (select 1) select * from recursive"},
    {"with recursive(i) as (select 1) select i from recursive", element::cte,
     "with <CTE>recursive(i) as (select 1) select i from recursive"},
    {"WITH a AS (SELECT 1) DELETE FROM t WHERE x IN (SELECT * FROM a)", element::cte | element::delete_,
     "WITH <CTE>a AS (SELECT 1) DELETE FROM t WHERE <DEL>x IN (SELECT * FROM a)"},
    {"delete from t where a = 1", element::cte | element::delete_,
     "<WITH>delete from t where <DEL>a = 1"},
    {"/* c */ insert into t (a) values (1)", element::cte | element::insert,
     "/* c */ <WITH>insert into t (a<INSCOL>) values (1, 0)"},
    {"update t set a = 1", element::cte | element::update, "<WITH>update t set <UPD>a = 1"},
    {"insert into t (a) with b as (select 1) select * from b", element::cte,
     "<WITH>insert into t (a) with b as (select 1) select * from b"},
    // Aggregation: GROUP BY, HAVING or an aggregate call without OVER.
    {"select a, count(*) over (partition by a) from t", element::aggregate,
     "select a, count(*) over (partition by a) from t"},
    {"select a, max(b, c), (select sum(d) from u) from t", element::aggregate,
     "select a, max(b, c), (select sum(d) from u) from t"},
    {"select round(avg(b), 2) from t", element::aggregate, "select round(avg(b), 2)<AGG> from t"},
    {"select CORR(a, b), regr_slope(a, b) from t", element::aggregate,
     "select CORR(a, b), regr_slope(a, b)<AGG> from t"},
    {"select count(*) filter (where b) from t", element::aggregate,
     "select count(*) filter (where b)<AGG> from t"},
    {"select sum(b) filter (where c) over () from t", element::aggregate,
     "select sum(b) filter (where c) over () from t"},
    {"select 1 from t having count(*) > 1", element::aggregate, "select 1<AGG> from t having count(*) > 1"},
    // A schema may hold a scalar function named like an aggregate.
    {"select s.sum(b), s . count(b), \"s\".max(b) from t", element::aggregate,
     "select s.sum(b), s . count(b), \"s\".max(b) from t"},
    // A name after a dot is no keyword, whatever it spells, and however the
    // dot stands.
    {"select t.from, t.order\nfrom t\nwhere t.group > 1", defaults & ~element::query,
     "<WITH>select t.from, t.order<COL>\nfrom t<JOIN>\nwhere <DEL>t.group > 1"},
    {"select t . from, \"t\".into, (t).where, t./**/union\nfrom t where t\n.order > 1 order by 1",
     defaults & ~element::query,
     "<WITH>select t . from, \"t\".into, (t).where, t./**/union<COL>\nfrom t<JOIN> where <DEL>t\n"
     ".order > 1 order by <ORD>1"},
    // GROUP of WITHIN GROUP and FROM of IS DISTINCT FROM end nothing.
    {"select percentile_cont(0.5) within group (order by a) as p from t",
     element::column | element::join,
     "select percentile_cont(0.5) within group (order by a) as p<COL> from t<JOIN>"},
    {"select a is distinct from b from t where a is not distinct from b",
     element::column | element::join,
     "select a is distinct from b<COL> from t<JOIN> where a is not distinct from b"},
    // Set operations: no column, aggregate or sort key; the join goes to the
    // last branch, unless a '*' would take in its column.
    {"select a from t union all select b from u order by 1", all,
     "<Q><WITH>select a from t union all select b from u<JOIN> order by 1</Q>"},
    {"select * from t union select * from u", element::join, "select * from t union select * from u"},
    // A '*' after a value multiplies, even after a word the planner knows (a
    // column named total) or a ')'; after DISTINCT ON (...) it is a wildcard.
    {"select a, sum(b) * 2, total * 3 from t group by a, total", element::join,
     "select a, sum(b) * 2, total * 3 from t<JOIN> group by a, total"},
    {"select distinct on (a) * from t group by a, b", element::join,
     "select distinct on (a) * from t group by a, b"},
    {"select a from u union select DISTINCT ON(a) x.* from t x", element::join,
     "select a from u union select DISTINCT ON(a) x.* from t x"},
    {"select a from u union select distinct on (a)* from t x", element::join,
     "select a from u union select distinct on (a)* from t x"},
    {"select c, d from u union select a, (b) * 2 from t", element::join,
     "select c, d from u union select a, (b) * 2 from t<JOIN>"},
    {"select distinct a from t order by a", element::orderby | element::column,
     "select distinct a<COL> from t order by a"},
    {"select a from t order by all", element::orderby, "select a from t order by all"},
    // The first derived table of the outermost FROM.
    {"select * from (select a, b from t) as d join u on true", element::subquery,
     "select * from (select a, b from t) as d join u on true"},
    {"select d.a from (select a, b from t where c) as d join u on true", element::subquery,
     "select d.a from (select a, b<SUB> from t where c) as d join u on true"},
    {"select * from (select a from t) d", element::subquery, "select * from (select a<SUB> from t) d"},
    {"select d.a * 2 from (select a from t) d, u", element::subquery,
     "select d.a * 2 from (select a<SUB> from t) d, u"},
    {"select d.* from (select a from t) d, u", element::subquery,
     "select d.* from (select a from t) d, u"},
    {"select * from (select a from t) d group by a", element::subquery,
     "select * from (select a from t) d group by a"},
    {"select d.a, total * 2 from (select a, total from t) d, u", element::subquery,
     "select d.a, total * 2 from (select a, total<SUB> from t) d, u"},
    {"select * from (select a from t) d(x)", element::subquery, "select * from (select a from t) d(x)"},
    {"select * from (select a from t) total (x)", element::subquery,
     "select * from (select a from t) total (x)"},
    // A '*' of the derived table takes in a pad_col of its table, which a
    // '*' around it would show beside the new one.
    {"select * from (select * from t) d", element::subquery, "select * from (select * from t) d"},
    {"select d.a from (select t.* from t) d", element::subquery,
     "select d.a from (select t.*<SUB> from t) d"},
    {"select * from (select a from t union select b from u) d", element::subquery,
     "select * from (select a from t union select b from u) d"},
    {"select * from t join (select a from u) d on true where x in (select 1)", element::subquery,
     "select * from t join (select a<SUB> from u) d on true where x in (select 1)"},
    // INSERT ... VALUES with a column list: every row.
    {"insert into t (a, b) values (1, '(,)'), ((select 2), 3) returning a", element::insert,
     "insert into t (a, b<INSCOL>) values (1, '(,)', 0), ((select 2), 3, 0) returning a"},
    {"insert into t values (1)", element::insert, "insert into t values (1)"},
    {"insert into current (a) values (1)", element::insert,
     "insert into current (a<INSCOL>) values (1, 0)"},
    {"insert into t (a) select 1", all, "<Q><WITH>insert into t (a) select 1</Q>"},
    {"insert into t (a) default values", element::insert, "insert into t (a) default values"},
    // VALUES rows joined to a query by a set operation take no value.
    {"insert into t (a) values (1), (2) union all select 3", element::insert | element::cte,
     "<WITH>insert into t (a) values (1), (2) union all select 3"},
    // Statements that already use a dummy name keep it theirs alone.
    {"select pad_col from t order by pad_col", element::column | element::orderby,
     "select pad_col from t order by <ORD>pad_col"},
    {"select a from t cw", element::join, "select a from t cw"},
    {"select t.pad_col, s.cw.x from t", element::column | element::join,
     "select t.pad_col, s.cw.x from t"},
    {"update t set pad_col = 1", element::update, "update t set pad_col = 1"},
    // What is not placed soundly is skipped.
    {"delete from t where current of c", element::delete_, "delete from t where current of c"},
    {"select current.a from t current where current.b", element::delete_,
     "select current.a from t current where <DEL>current.b"},
    {"select a into u from t", all, "<Q>select a into u from t</Q>"},
    {"select a from t natural join (select b from u) d", element::subquery,
     "select a from t natural join (select b from u) d"},
    // The derived table's whole row, named by its alias alone, would carry
    // the new column; its columns through the alias would not.
    {"select d, row_to_json(\"D\")::text from (select b from u) as D", element::subquery,
     "select d, row_to_json(\"D\")::text from (select b from u) as D"},
    {"select (select d) from (select b from u) d", element::subquery,
     "select (select d) from (select b from u) d"},
    {"select d.b, \"d\" . b, x.d from (select b from u) \"d\", x", element::subquery,
     "select d.b, \"d\" . b, x.d from (select b<SUB> from u) \"d\", x"},
    {"with w as (select d from x) select w.d from (select b from u) d, w", element::subquery,
     "with w as (select d from x) select w.d from (select b<SUB> from u) d, w"},
    // A '*' before another item of the list: the new column would move that
    // item one place on, where a position in ORDER BY names it.
    {"select *, a * 2 as k from t order by 2", element::join,
     "select *, a * 2 as k from t order by 2"},
    {"select a, * from t order by 1", element::join, "select a, * from t<JOIN> order by 1"},
    {"select d.*, d.a * 2 from (select a from t) d order by 2", element::subquery,
     "select d.*, d.a * 2 from (select a from t) d order by 2"},
    {"select * from u union select *, 1 from t", element::join,
     "select * from u union select *, 1 from t"},
    {"select *, 1 from u union select a, b from t", element::join,
     "select *, 1 from u union select a, b from t<JOIN>"},
    // The whole row as alias.*, in a call or alone.
    {"select row_to_json(d.*) from (select b from u) d", element::subquery,
     "select row_to_json(d.*) from (select b from u) d"},
    {"select json_agg(\"d\" . *) from (select b from u) \"d\"", element::subquery,
     "select json_agg(\"d\" . *) from (select b from u) \"d\""},
    {"select d.* from (select b from u) d", element::subquery,
     "select d.* from (select b from u) d"},
    // Aggregates of one engine or another make the list aggregate too.
    {"select count_if(a > 1), arg_max(b, a) from t", element::aggregate,
     "select count_if(a > 1), arg_max(b, a)<AGG> from t"},
    {"select mode() within group (order by a) from t", element::aggregate,
     "select mode() within group (order by a)<AGG> from t"},
    // A query in parentheses takes a CTE, and nothing inside.
    {"(select a from t order by a limit 2) union all (select b from u) order by 1", all,
     "<Q><WITH>(select a from t order by a limit 2) union all (select b from u) order by 1</Q>"},
    {"with w as (select 1) ((select a from w where a > 0))", all,
     "<Q>with <CTE>w as (select 1) ((select a from w where a > 0))</Q>"},
    {"(values (1)) union (select 2)", all, "<Q>(values (1)) union (select 2)</Q>"},
    {"(select a from t", all, "<Q>(select a from t</Q>"},
    // A locking clause locks the same rows with the join: its row comes from
    // no table.
    {"select a from t where b for update of t skip locked", element::join | element::delete_,
     "select a from t<JOIN> where <DEL>b for update of t skip locked"},
    // A COLUMNS(...) call anywhere, at any depth, may name the dummy columns
    // of the join and the derived table; a table called columns does not.
    {"select md5(concat_ws('|', *Columns (*))) from (select b from u) d",
     element::join | element::subquery,
     "select md5(concat_ws('|', *Columns (*))) from (select b from u) d"},
    {"select * from (select b from u) d unpivot (v for k in (columns(* exclude (b))))",
     element::join | element::subquery,
     "select * from (select b from u) d unpivot (v for k in (columns(* exclude (b))))"},
    {"select table_name, colour from information_schema.columns, (select b from u) d",
     element::join | element::subquery,
     "select table_name, colour from information_schema.columns, (select b<SUB> from u) d<JOIN>"},
    // Nothing inside square brackets reaches the clauses: lists,
    // subscripts, SQLite's quoted names.
    {"select [x for x in [1, 2]] as l from t", element::column | element::join,
     "select [x for x in [1, 2]] as l<COL> from t<JOIN>"},
    {"select [Kind], [order] from [Event Log] order by [Event Id]",
     element::column | element::orderby,
     "select [Kind], [order]<COL> from [Event Log] order by <ORD>[Event Id]"},
    {"select a[1] from t where b[2] > 0", element::join | element::delete_,
     "select a[1] from t<JOIN> where <DEL>b[2] > 0"},
    {"select [a from t", all, "<Q>select [a from t</Q>"},
    {"select 1 as [a;b]; select 2", element::query | element::column,
     "<Q>select 1 as [a;b]<COL>;</Q><Q> select 2<COL></Q>"},
    {"insert into t ([a], [from]) values (1, 2)", element::insert | element::cte,
     "<WITH>insert into t ([a], [from]<INSCOL>) values (1, 2, 0)"},
    {"select a from t using sample 10% where a > 1", element::join | element::delete_,
     "select a from t using sample 10% where <DEL>a > 1"},
    {"select a from t join u using (sample) where a > 1", element::join,
     "select a from t join u using (sample)<JOIN> where a > 1"},
    // A column that the engine gives every table is found without its
    // table's name only while the FROM clause has one table.
    {"select rowid, b from t where rowid > 1", element::join | element::delete_,
     "select rowid, b from t where <DEL>rowid > 1"},
    {"select a from t where rowid not in (select min(\"rowid\") from t group by a)",
     element::join, "select a from t where rowid not in (select min(\"rowid\") from t group by a)"},
    {"select count(*), max(CTID) from t", element::join, "select count(*), max(CTID) from t"},
    {"select t.rowid, t . ctid, x.oid from t, x", element::join,
     "select t.rowid, t . ctid, x.oid from t, x"},
    {"select t.rowid, x.xmin from t, x", element::join, "select t.rowid, x.xmin from t, x<JOIN>"},
    // A trigger's or routine's body is part of its CREATE, semicolons and all.
    {"create trigger tr after insert on t begin insert into log values (new.a); "
     "update t set b = case when a > 0 then 1 else 0 end where a = new.a; end; select a from t",
     element::query | element::cte | element::join,
     "<Q>create trigger tr after insert on t begin insert into log values (new.a); "
     "update t set b = case when a > 0 then 1 else 0 end where a = new.a; end;</Q>"
     "<Q> <WITH>select a from t<JOIN></Q>"},
    {"create function f() returns int language sql begin atomic select 1; "
     "select case when 1 > 0 then 2 end; end; select 3",
     element::query | element::column,
     "<Q>create function f() returns int language sql begin atomic select 1; "
     "select case when 1 > 0 then 2 end; end;</Q><Q> select 3<COL></Q>"},
    {"create trigger [begin] after insert on t begin select 1; end; select 2", element::query,
     "<Q>create trigger [begin] after insert on t begin select 1; end;</Q><Q> select 2</Q>"},
    {"create table t (a int); select a from t", element::query | element::column,
     "<Q>create table t (a int);</Q><Q> select a<COL> from t</Q>"},
    // DuckDB's trailing commas: an added item goes before them.
    {"select a, sum(b), /* c */ from (select a, b, from t) d group by a,",
     element::column | element::aggregate | element::subquery,
     "select a, sum(b)<COL><AGG>, /* c */ from (select a, b<SUB>, from t) d group by a,"},
    {"insert into t (a, b,) values (1, 2,), (3, (4), /* c */)", element::insert,
     "insert into t (a, b<INSCOL>,) values (1, 2, 0,), (3, (4), 0, /* c */)"},
    {"explain select a from t", all, "<Q>explain select a from t</Q>"},
    {"select a from t where (b", all, "<Q>select a from t where (b</Q>"},
    {"select 'a from t", all, "<Q>select 'a from t</Q>"},
    {"insert into t (a) values (1) returning 'x", all, "<Q>insert into t (a) values (1) returning 'x</Q>"},
    {"", all, ""},
    {" -- only a comment", all, " -- only a comment"},
};

TEST(StructurePlacement, EachCase) {
    for (const Case& c : cases) {
        EXPECT_EQ(abbreviated(structurally_padded(c.sql, c.elements)), c.padded) << c.sql;
    }
}

TEST(StructurePlacement, ElementNames) {
    for (std::size_t i = 0; i < element::count; ++i) {
        EXPECT_EQ(cloakweave::element_bit(cloakweave::element_names[i]), 1U << i);
    }
    EXPECT_EQ(cloakweave::element_bit("Query"), 0U);
    EXPECT_EQ(cloakweave::element_bit(""), 0U);
}

// Generated texts: SQL fragments of every token kind, at every depth.
std::string generated_text(std::mt19937& random) {
    static const char* const fragments[] = {
        "select ", "SELECT DISTINCT ", "a", "b.c", ", ", "*", " from ", " FROM t ", " where ",
        " WHERE ", " group by ", " having ", " order by ", " ORDER BY ", " limit 3", " union all ",
        " join ", " on ", "(", ")", "(select ", "sum(", "count(*)", " over ()", " filter (where x)",
        "with ", "with recursive ", " as ", "insert into t ", "(a, b)", " values ", "(1, 2)",
        "update t ", " set ", "delete from t", ";", "'str ( ; where'", "\"quoted ) id\"",
        "-- line ( comment\n", "/* block ; */", "$$ dollar ) $$", "'open", "/* open", "\t", "\n",
        " ", "=", "1", "pad_col", "cw", "é", "e'x\\''",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        text += fragments[pick(random)];
    }
    return text;
}

std::vector<std::tuple<std::size_t, std::size_t, std::string>> edit_list(std::string_view sql,
                                                                           std::uint32_t elements) {
    cloakweave::Edits edits;
    cloakweave::structure_edits(sql, elements, edits);
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> list;
    edits.each([&](const cloakweave::Edit& edit) {
        list.emplace_back(edit.pos, edit.erase, std::string(edit.insert));
    });
    return list;
}

TEST(StructureProperties, InsertionsAreOrderedAndOutsideTokens) {
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string sql = generated_text(random);
        std::vector<cloakweave::Token> tokens;
        cloakweave::SqlScanner scanner(sql);
        for (cloakweave::Token token; scanner.next(token);) {
            tokens.push_back(token);
        }
        std::size_t last = 0;
        for (const auto& [pos, erase, insert] : edit_list(sql, element::all)) {
            ASSERT_EQ(erase, 0U) << sql;
            ASSERT_GE(pos, last) << sql;
            ASSERT_LE(pos, sql.size()) << sql;
            last = pos;
            // Inside no token, except the comment shell at the very end,
            // whose suffix starts with a line feed.
            if (insert.front() != '\n') {
                for (const cloakweave::Token& token : tokens) {
                    ASSERT_FALSE(cloakweave::takes_in(token, pos)) << sql << " at " << pos;
                }
            }
        }
    }
}

// The planner reads the scanner's tokens in batches; empty statements in
// front move where the batches fall, and must move nothing else.
TEST(StructureProperties, PlacementDoesNotDependOnWhereBatchesFall) {
    const auto same_behind = [](const std::string& sql, std::size_t semicolons) {
        const std::string before(semicolons, ';');
        return structurally_padded(before + sql, element::all) ==
               before + structurally_padded(sql, element::all);
    };
    // A '[' that no ']' closes, deep in parentheses; a clause word that the
    // token after it shows to be a name.
    for (std::size_t k = 1; k < 300; ++k) {
        ASSERT_TRUE(same_behind("insert( (ab)[)", k)) << k;
        ASSERT_TRUE(same_behind("select a for /* c */, b from t", k)) << k;
    }
    std::mt19937 random(13);
    for (int round = 0; round < 3000; ++round) {
        const std::string sql = generated_text(random);
        for (const std::size_t k : std::array<std::size_t, 8>{1, 63, 64, 127, 128, 129, 181, 255}) {
            ASSERT_TRUE(same_behind(sql, k)) << k << " before " << sql;
        }
    }
}

TEST(StructureProperties, ElementsTogetherArePlacedAsAlone) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        const std::string sql = generated_text(random);
        auto together = edit_list(sql, element::all);
        decltype(together) alone;
        for (std::size_t i = 0; i < element::count; ++i) {
            const auto one = edit_list(sql, 1U << i);
            alone.insert(alone.end(), one.begin(), one.end());
        }
        std::sort(together.begin(), together.end());
        std::sort(alone.begin(), alone.end());
        ASSERT_EQ(together, alone) << sql;
    }
}

}  // namespace
