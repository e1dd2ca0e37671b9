// The Python module _cloakweave: its docstring and the registration of the
// twelve functions, in the order in which they appear to Python.
//
// The functions that take SQL text are bound to adapters rather than to the
// exported functions, for speed alone: an adapter runs the same planner on the
// text where the Python object holds it and writes the result once, straight
// into the new str, where the exported function's std::string would cost a
// copy of the text on the way in and two on the way out. Their signatures,
// conversions, errors and results are the exported functions'. A call by
// position takes the short way in (short_way.hpp), past pybind11's matching
// of arguments to parameters.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>

#include "cloakweave.hpp"
#include "operations.hpp"
#include "python_text.hpp"
#include "short_way.hpp"

namespace py = pybind11;

namespace {

using cloakweave::Planner;
using cloakweave::SqlText;

// A padding as Python calls it.
template <Planner planner>
py::str pad(SqlText sql) {
    // The planner fills an empty list from the text's bytes, and edited then applies that list to
    // the same SqlText. The two calls belong together: edits hold places in the bytes that this
    // object gave, so they mean nothing for another text.
    cloakweave::Edits edits;
    planner(sql.bytes(), edits);
    // edited is called on an rvalue, so sql counts as used up here and must not be read
    // afterwards. The parameter is taken by value, so what is given up belongs to this call alone.
    return std::move(sql).edited(edits);
}

// dp_resize as Python calls it: the steps of cloakweave_dp_resize, checks
// and their order included.
py::str dp_resize(SqlText sql, std::int64_t true_count, double epsilon, double delta,
                  double sensitivity) {
    // The count is settled before the text is looked at, so a bad parameter throws whatever the
    // SQL holds. noisy_count tests true_count first, then epsilon, delta and sensitivity: with
    // true_count -1 and epsilon 0 the error names true_count. A true count of 100 with noise 12
    // becomes the text of 112. As a named local, count lives until edited has returned.
    const cloakweave::CountText count =
        cloakweave::count_text(cloakweave::noisy_count(true_count, epsilon, delta, sensitivity));
    cloakweave::Edits edits;
    // Unlike a padding planner, limit_edits needs the count as well as the bytes, which is why
    // this adapter cannot be an instance of pad.
    cloakweave::limit_edits(sql.bytes(), count, edits);
    return std::move(sql).edited(edits);
}

// The planner is a template argument, not a run-time one, so each padding gets its own function
// pad<planner> with its own address. A plain function pointer is what both calls below take, with
// no closure to carry the planner along.
template <Planner planner>
void def_padding(py::module_& m, const char* name, const char* doc) {
    m.def(name, &pad<planner>, py::arg("sql"), doc);
    // This follows m.def, so the name already stands in the module with its signature and
    // docstring. The function and the name must be the same in both calls, or calls by position
    // and by keyword would reach different code.
    cloakweave::short_way::take<&pad<planner>>(m, name);
}

// The newline after the opening delimiter and the indentation are part of the docstring that
// Python shows. The dash in the first line is not ASCII, and pybind11 reads the bytes as UTF-8, so
// the source must stay in that encoding.
constexpr const char* module_doc = R"doc(
        CloakWeave — SQL structural padding.

        Wraps SQL statements with dummy clauses so an observer watching
        query traffic cannot infer the true query shape from its syntax.
        Each function targets a different AST node type.
    )doc";

// pybind11 puts a signature line, built from the C++ types and the py::arg names, ahead of each
// function's docstring. A renamed argument therefore has to be changed in the Args section by
// hand.
constexpr const char* pad_query_doc = R"doc(
        Wrap the query with whitespace and SQL comment padding.
        Targets: outer query shell. No AST change — comments are stripped by the parser.

        Args:
            sql (str): Input SQL string.
        Returns:
            str: SQL wrapped with padding comments.
        )doc";

constexpr const char* pad_column_doc = R"doc(
        Inject a dummy constant column into a SELECT * statement.
        Targets: AST targetList.

        Args:
            sql (str): Input SQL string containing SELECT *.
        Returns:
            str: SQL with a dummy column appended to the SELECT list.
        )doc";

constexpr const char* pad_aggregate_doc = R"doc(
        Inject a dummy SUM(0) aggregate after an AVG() expression.
        Targets: AST targetList aggregate nodes.

        Args:
            sql (str): Input SQL string containing AVG(...).
        Returns:
            str: SQL with a dummy aggregate appended.
        )doc";

constexpr const char* pad_cte_doc = R"doc(
        Prepend a dummy CTE to a WITH clause.
        Targets: AST withClause.

        Args:
            sql (str): Input SQL string containing a WITH clause.
        Returns:
            str: SQL with a dummy CTE prepended.
        )doc";

constexpr const char* pad_join_doc = R"doc(
        Append a dummy LEFT JOIN subquery to the FROM clause.
        Targets: AST fromClause.

        Args:
            sql (str): Input SQL string.
        Returns:
            str: SQL with a dummy LEFT JOIN appended.
        )doc";

constexpr const char* pad_orderby_doc = R"doc(
        Prepend a dummy ORDER BY 0 to an existing ORDER BY clause.
        Targets: AST sortClause.

        Args:
            sql (str): Input SQL string containing ORDER BY.
        Returns:
            str: SQL with ORDER BY 0 prepended.
        )doc";

constexpr const char* pad_subquery_doc = R"doc(
        Inject a dummy column into an inner subquery SELECT list.
        Targets: nested AST SelectStmt targetList.

        Args:
            sql (str): Input SQL string containing a subquery.
        Returns:
            str: SQL with a dummy column in the subquery.
        )doc";

constexpr const char* pad_insert_doc = R"doc(
        Inject a dummy column name into an INSERT statement's column list.
        Targets: AST InsertStmt targetList.

        Args:
            sql (str): Input SQL INSERT string.
        Returns:
            str: INSERT with a dummy column appended.
        )doc";

constexpr const char* pad_update_doc = R"doc(
        Prepend a dummy assignment to an UPDATE SET clause.
        Targets: AST UpdateStmt targetList.

        Args:
            sql (str): Input SQL UPDATE string.
        Returns:
            str: UPDATE with a dummy SET assignment prepended.
        )doc";

// The double quotes in the text need no escape, because the literal ends only at a closing
// parenthesis followed by doc and a quote.
constexpr const char* pad_delete_doc = R"doc(
        Prepend "1=1 AND" to a DELETE WHERE clause.
        Targets: AST whereClause.

        Args:
            sql (str): Input SQL DELETE string.
        Returns:
            str: DELETE with a dummy WHERE condition prepended.
        )doc";

constexpr const char* truncated_laplace_doc = R"doc(
        Sample integer noise from the truncated Laplace mechanism of
        private resizing, which shifts Laplace noise so that it falls below the sensitivity with probability about delta, then clamps and rounds it.

        Returns a non-negative integer eta such that Pr[eta < sensitivity] <= delta,
        drawn from a Laplace(scale=sensitivity/epsilon) centered at the shift eta_0
        prescribed by the paper, then clamped to max(eta, 0).

        Args:
            epsilon     (float): Privacy budget for this release. Must be > 0.
            delta       (float): Failure probability. Must be in (0, 1).
            sensitivity (float): Query sensitivity Delta_c. Default 1.0 (counting query).
        Returns:
            int: Non-negative integer noise sample.
        )doc";

// The noise is at least 0, so the limit is never below true_count: 100 with noise 7 gives LIMIT
// 107. A sum past the largest signed 64-bit integer stops at that integer rather than wrapping.
constexpr const char* dp_resize_doc = R"doc(
        Rewrite a SQL query so its result size is bounded by a differentially-
        private LIMIT, implementing the Resize step from private query processing, which bounds a result by its true size plus truncated Laplace noise,
        at the SQL-text layer.

        Computes c_tilde = true_count + truncated_laplace(epsilon, delta, sensitivity)
        and appends `LIMIT c_tilde`. If the query already ends with a LIMIT, it is
        replaced; trailing semicolons are preserved.

        Args:
            sql         (str):   Input SQL string.
            true_count  (int):   True (non-private) result cardinality. Must be >= 0.
            epsilon     (float): Privacy budget. Must be > 0.
            delta       (float): Failure probability. Must be in (0, 1).
            sensitivity (float): Sensitivity Delta_c of the cardinality query. Default 1.0.
        Returns:
            str: SQL string with a DP-noised LIMIT clause.
        )doc";

}  // namespace

// The name given to the macro becomes part of the init function that Python looks up, so it must
// match the file name of the extension. A C++ exception that leaves this body makes the import
// fail.
PYBIND11_MODULE(_cloakweave, m) {
    m.doc() = module_doc;

    // All the planners have one type, so the compiler accepts any pairing: planner, Python name
    // and docstring have to be matched by eye in each of these lines.
    def_padding<cloakweave::pad_query_edits>(m, "pad_query", pad_query_doc);
    def_padding<cloakweave::pad_column_edits>(m, "pad_column", pad_column_doc);
    def_padding<cloakweave::pad_aggregate_edits>(m, "pad_aggregate", pad_aggregate_doc);
    def_padding<cloakweave::pad_cte_edits>(m, "pad_cte", pad_cte_doc);
    def_padding<cloakweave::pad_join_edits>(m, "pad_join", pad_join_doc);
    def_padding<cloakweave::pad_orderby_edits>(m, "pad_orderby", pad_orderby_doc);
    def_padding<cloakweave::pad_subquery_edits>(m, "pad_subquery", pad_subquery_doc);
    def_padding<cloakweave::pad_insert_edits>(m, "pad_insert", pad_insert_doc);
    def_padding<cloakweave::pad_update_edits>(m, "pad_update", pad_update_doc);
    def_padding<cloakweave::pad_delete_edits>(m, "pad_delete", pad_delete_doc);
    // With no SQL text to convert, the exported function is bound directly. The default for
    // sensitivity is given here because a function pointer carries none. pybind11 turns the
    // std::invalid_argument of a failed check into ValueError, and std::system_error into
    // RuntimeError.
    m.def("truncated_laplace", &cloakweave_truncated_laplace, py::arg("epsilon"),
          py::arg("delta"), py::arg("sensitivity") = 1.0, truncated_laplace_doc);
    // The parameter names follow the order of the adapter's parameters, as pybind11 pairs them by
    // position. The default of 1.0 is the same as for truncated_laplace, and a change to one
    // should be made to both.
    m.def("dp_resize", &dp_resize, py::arg("sql"), py::arg("true_count"), py::arg("epsilon"),
          py::arg("delta"), py::arg("sensitivity") = 1.0, dp_resize_doc);
    cloakweave::short_way::take<&dp_resize>(m, "dp_resize");
}
