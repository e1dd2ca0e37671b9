// _cloakweave_floor: the physical floor for the benchmarks. copy(text) makes a
// new str of the same characters with one memcpy, into memory allocated as
// Python allocates any str: the least that a call returning a new text of that
// size must do. It is a plain METH_O function, the cheapest call Python has.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>

namespace py = pybind11;

namespace {

PyObject* copy(PyObject* /*module*/, PyObject* text) {
    if (!PyUnicode_Check(text)) {
        PyErr_SetString(PyExc_TypeError, "copy() takes a str");
        return nullptr;
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    PyObject* result = PyUnicode_New(length, PyUnicode_MAX_CHAR_VALUE(text));
    if (result != nullptr) {
        std::memcpy(PyUnicode_DATA(result), PyUnicode_DATA(text),
                    static_cast<std::size_t>(length) * PyUnicode_KIND(text));
    }
    return result;
}

PyMethodDef copy_method = {"copy", copy, METH_O, "A new str equal to the text, made by one memcpy."};

}  // namespace

PYBIND11_MODULE(_cloakweave_floor, m) {
    m.doc() = "The physical floor of _cloakweave's calls, for benchmarks only.";
    m.add_object("copy", py::reinterpret_steal<py::object>(
                             PyCFunction_NewEx(&copy_method, nullptr, m.ptr())));
}
