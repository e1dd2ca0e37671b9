// The Python module cloakweave._structure: the one function behind
// cloakweave.pad. Element names are read here; the placement is
// structure.cpp's. A call by position takes the short way in (short_way.hpp),
// with the element names where the call holds them.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "python_text.hpp"
#include "short_way.hpp"
#include "structure.hpp"

namespace py = pybind11;

namespace {

using cloakweave::SqlText;
using cloakweave::short_way::ExtraArguments;

constexpr const char* module_doc = "Structural padding of SQL statements; use it through cloakweave.pad.";

// The signature line is written here: pybind11 would name the elements
// *args.
constexpr const char* pad_doc = R"doc(pad(sql: str, *elements: str) -> str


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

// The ten names as Python interns them, in bit order, set when the module is
// made and held for the life of the process. Element names nearly always come
// from string literals or cloakweave.ELEMENTS, which are interned, so that
// most names are told by address alone.
std::array<PyObject*, cloakweave::element::count> interned_names{};

void intern_element_names() {
    for (std::size_t i = 0; i < cloakweave::element::count; ++i) {
        const std::string_view name = cloakweave::element_names[i];
        PyObject* interned =
            PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (interned == nullptr) {
            throw py::error_already_set();
        }
        PyUnicode_InternInPlace(&interned);
        interned_names[i] = interned;
    }
}

[[noreturn]] void raise_unknown_element(py::handle name) {
    std::string known;
    for (const std::string_view element : cloakweave::element_names) {
        known += known.empty() ? "" : ", ";
        known += element;
    }
    throw py::value_error("unknown padding element " + py::repr(name).cast<std::string>() +
                          "; the elements are " + known);
}

// The bit of the element that `name` names: by address among the interned
// names, else by its UTF-8 text. The look by address starts at `next`, the
// place after the last name found so, and leaves it after this one: names
// mostly come in the order of cloakweave.ELEMENTS, and are then each found
// at the first look.
std::uint32_t element_bit(PyObject* name, std::size_t& next) {
    constexpr std::size_t count = cloakweave::element::count;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = next + n < count ? next + n : next + n - count;
        if (name == interned_names[i]) {
            next = i + 1 < count ? i + 1 : 0;
            return 1U << i;
        }
    }
    const py::handle handle(name);
    if (!PyUnicode_Check(name)) {
        const py::object type_name = py::type::handle_of(handle).attr("__name__");
        throw py::type_error("padding element names are str, not " +
                             py::str(type_name).cast<std::string>());
    }
    const std::uint32_t bit = cloakweave::element_bit(handle.cast<std::string_view>());
    if (bit == 0) {
        raise_unknown_element(handle);
    }
    return bit;
}

std::uint32_t element_mask(ExtraArguments names) {
    if (names.empty()) {
        return cloakweave::element::defaults;
    }
    std::uint32_t mask = 0;
    std::size_t next = 0;
    for (PyObject* name : names) {
        mask |= element_bit(name, next);
    }
    return mask;
}

// cloakweave.pad as Python calls it.
py::str pad(SqlText sql, ExtraArguments elements) {
    const std::uint32_t mask = element_mask(elements);
    cloakweave::Edits edits;
    cloakweave::structure_edits(sql.bytes(), mask, edits);
    return std::move(sql).edited(edits);
}

}  // namespace

PYBIND11_MODULE(_structure, m) {
    m.doc() = module_doc;
    intern_element_names();
    py::options options;
    options.disable_function_signatures();
    m.def(
        "pad",
        [](SqlText sql, const py::args& elements) {
            return pad(std::move(sql), ExtraArguments(elements));
        },
        py::arg("sql"), pad_doc);
    cloakweave::short_way::take<&pad>(m, "pad");
}
