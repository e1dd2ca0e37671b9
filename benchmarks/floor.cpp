// _cloakweave_floor: the binding floor for the benchmarks. Each function has
// the name and parameter list of its _cloakweave counterpart and is bound the
// same way, but does nothing beyond returning its text (or 0), so that timing
// it measures what the binding layer alone costs: converting the arguments,
// copying the text in and out, and making the result.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace py = pybind11;

namespace {

std::string return_text(const std::string& sql) { return sql; }

std::int64_t return_zero(double, double, double) { return 0; }

std::string return_text_of_resize(const std::string& sql, std::int64_t, double, double, double) {
    return sql;
}

}  // namespace

PYBIND11_MODULE(_cloakweave_floor, m) {
    m.doc() = "Binding floor of _cloakweave, for benchmarks only.";
    for (const char* name : {"pad_query", "pad_column", "pad_aggregate", "pad_cte", "pad_join",
                             "pad_orderby", "pad_subquery", "pad_insert", "pad_update",
                             "pad_delete"}) {
        m.def(name, &return_text, py::arg("sql"));
    }
    m.def("truncated_laplace", &return_zero, py::arg("epsilon"), py::arg("delta"),
          py::arg("sensitivity") = 1.0);
    m.def("dp_resize", &return_text_of_resize, py::arg("sql"), py::arg("true_count"),
          py::arg("epsilon"), py::arg("delta"), py::arg("sensitivity") = 1.0);
}
