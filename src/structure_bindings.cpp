// The Python module cloakweave._structure: the one function behind
// cloakweave.pad. Element names are read here; the placement is
// structure.cpp's.
#include <pybind11/pybind11.h>

#include <string>

#include "python_text.hpp"
#include "structure.hpp"

namespace py = pybind11;

namespace {

constexpr const char* module_doc = "Structural padding of SQL statements; use it through cloakweave.pad.";

constexpr const char* pad_doc = R"doc(
        Place dummy elements in every statement of `sql` by its structure.

        Args:
            sql (str | bytes | bytearray): SQL text; bytes must be UTF-8.
            *elements (str): names of the elements to place; none means
                every element but insert and update.
        Returns:
            str: the padded text.
        Raises:
            ValueError: an element name that is not one of the ten.
        )doc";

std::uint32_t element_mask(const py::args& names) {
    if (names.empty()) {
        return cloakweave::element::defaults;
    }
    std::uint32_t mask = 0;
    for (const py::handle name : names) {
        if (!py::isinstance<py::str>(name)) {
            throw py::type_error("padding element names are str, not " +
                                 py::str(py::type::handle_of(name).attr("__name__")).cast<std::string>());
        }
        const std::uint32_t bit = cloakweave::element_bit(name.cast<std::string_view>());
        if (bit == 0) {
            std::string known;
            for (const std::string_view element : cloakweave::element_names) {
                known += known.empty() ? "" : ", ";
                known += element;
            }
            throw py::value_error("unknown padding element " + py::repr(name).cast<std::string>() +
                                  "; the elements are " + known);
        }
        mask |= bit;
    }
    return mask;
}

}  // namespace

PYBIND11_MODULE(_structure, m) {
    m.doc() = module_doc;
    m.def(
        "pad",
        [](cloakweave::SqlText sql, const py::args& elements) {
            cloakweave::Edits edits;
            cloakweave::structure_edits(sql.bytes(), element_mask(elements), edits);
            return std::move(sql).edited(edits);
        },
        py::arg("sql"), pad_doc);
}
