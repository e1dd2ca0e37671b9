// The Python module _cloakweave: its docstring and the registration of the
// twelve functions, in the order in which they appear to Python.
//
// The functions that take SQL text are bound to adapters rather than to the
// exported functions, for speed alone: an adapter runs the same planner on the
// text where the Python object holds it and writes the result once, straight
// into the new str, where the exported function's std::string would cost a
// copy of the text on the way in and two on the way out. Their signatures,
// conversions, errors and results are the exported functions'.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "cloakweave.hpp"
#include "operations.hpp"
#include "python_text.hpp"

namespace py = pybind11;

namespace {

using cloakweave::Planner;
using cloakweave::SqlText;

// A padding as Python calls it.
template <Planner planner>
py::str pad(SqlText sql) {
    cloakweave::Edits edits;
    planner(sql.bytes(), edits);
    return std::move(sql).edited(edits);
}

// dp_resize as Python calls it: the steps of cloakweave_dp_resize, checks
// and their order included.
py::str dp_resize(SqlText sql, std::int64_t true_count, double epsilon, double delta,
                  double sensitivity) {
    const cloakweave::CountText count =
        cloakweave::count_text(cloakweave::noisy_count(true_count, epsilon, delta, sensitivity));
    cloakweave::Edits edits;
    cloakweave::limit_edits(sql.bytes(), count, edits);
    return std::move(sql).edited(edits);
}

// The short way in. pybind11's matching of arguments to parameters costs
// about 50 ns a call (100 ns for dp_resize's five), more than Python's own
// call of a function and more than the whole edit of a short text. A call by
// position alone, whose arguments are each of a type that pybind11 converts
// without running Python code, runs without it: the parameters it leaves out
// take the registration's defaults, pybind11's own casters convert the
// arguments as the registration says, and the adapter runs. Any other call
// (keywords, an argument of another type or out of range) goes to pybind11's
// dispatcher, whose matching, conversions and errors it then is, and which
// runs the same adapter.
PyCFunctionFastWithKeywords pybind11_dispatcher = nullptr;

// Whether pybind11's caster for a parameter of type T loads `argument`
// without running Python code: a refused argument then goes on to pybind11,
// which converts it again, and no effect of the conversion is seen twice.
template <class T>
bool converts_quietly(PyObject* argument);
template <>
bool converts_quietly<SqlText>(PyObject*) {
    return true;
}
template <>
bool converts_quietly<std::int64_t>(PyObject* argument) {
    return PyLong_CheckExact(argument);
}
template <>
bool converts_quietly<double>(PyObject* argument) {
    return PyFloat_CheckExact(argument);
}

template <auto adapter, class = decltype(adapter)>
struct ShortWay;

template <auto adapter, class... Params>
struct ShortWay<adapter, py::str (*)(Params...)> {
    static constexpr std::size_t arity = sizeof...(Params);

    // The registration: parameters, their defaults and conversion flags.
    static inline const py::detail::function_record* record = nullptr;

    static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
        if (kwnames == nullptr && static_cast<std::size_t>(nargs) <= arity) {
            std::array<PyObject*, arity> arguments{};
            for (std::size_t i = 0; i < arity; ++i) {
                arguments[i] = i < static_cast<std::size_t>(nargs) ? args[i]
                                                                   : record->args[i].value.ptr();
            }
            try {
                if (PyObject* result =
                        convert_and_run(arguments, std::index_sequence_for<Params...>{})) {
                    return result;
                }
            } catch (py::error_already_set& error) {  // as pybind11 translates what it catches
                error.restore();
                return nullptr;
#ifdef __GLIBCXX__
            } catch (abi::__forced_unwind&) {  // a cancelled thread must go on unwinding
                throw;
#endif
            } catch (...) {
                py::detail::try_translate_exceptions();
                return nullptr;
            }
        }
        return pybind11_dispatcher(self, args, nargs, kwnames);
    }

    // The adapter's result, or null when the arguments are not all converted
    // here (a parameter with neither argument nor default is null).
    template <std::size_t... i>
    static PyObject* convert_and_run(const std::array<PyObject*, arity>& arguments,
                                     std::index_sequence<i...>) {
        if (!((arguments[i] != nullptr && converts_quietly<Params>(arguments[i])) && ...)) {
            return nullptr;
        }
        std::tuple<py::detail::make_caster<Params>...> casters;
        if (!(std::get<i>(casters).load(arguments[i], record->args[i].convert) && ...)) {
            return nullptr;
        }
        return adapter(py::detail::cast_op<Params>(std::move(std::get<i>(casters)))...)
            .release()
            .ptr();
    }
};

template <class Function>
Function cast_function(auto* function) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(function));
}

// Points the function object registered as `name` at the short way in to
// `adapter`. pybind11 3 makes each function a builtin of its own method
// definition, called with METH_FASTCALL | METH_KEYWORDS through its one
// dispatcher, with its registration as `self`; the short way is taken only
// when that holds.
template <auto adapter>
void take_short_way(py::module_& m, const char* name) {
    const py::object function = m.attr(name);
    if (!PyCFunction_Check(function.ptr())) {
        return;
    }
    PyMethodDef* method = reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml;
    const py::detail::function_record* record =
        py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function.ptr()));
    if (method->ml_flags != (METH_FASTCALL | METH_KEYWORDS) || record == nullptr ||
        record->args.size() != ShortWay<adapter>::arity) {
        return;
    }
    ShortWay<adapter>::record = record;
    pybind11_dispatcher = cast_function<PyCFunctionFastWithKeywords>(method->ml_meth);
    method->ml_meth = cast_function<PyCFunction>(&ShortWay<adapter>::call);
}

template <Planner planner>
void def_padding(py::module_& m, const char* name, const char* doc) {
    m.def(name, &pad<planner>, py::arg("sql"), doc);
    take_short_way<&pad<planner>>(m, name);
}

constexpr const char* module_doc = R"doc(
        CloakWeave — SQL structural padding.

        Wraps SQL statements with dummy clauses so an observer watching
        query traffic cannot infer the true query shape from its syntax.
        Each function targets a different AST node type.
    )doc";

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

PYBIND11_MODULE(_cloakweave, m) {
    m.doc() = module_doc;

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
    m.def("truncated_laplace", &cloakweave_truncated_laplace, py::arg("epsilon"),
          py::arg("delta"), py::arg("sensitivity") = 1.0, truncated_laplace_doc);
    m.def("dp_resize", &dp_resize, py::arg("sql"), py::arg("true_count"), py::arg("epsilon"),
          py::arg("delta"), py::arg("sensitivity") = 1.0, dp_resize_doc);
    take_short_way<&dp_resize>(m, "dp_resize");
}
