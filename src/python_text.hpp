// The text of a Python call, read where it lies, and the str that the call
// returns, written once: what stands between the module's functions and the
// planners.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "text_edit.hpp"

namespace cloakweave {

// The `sql` argument of a Python call: a str that has a UTF-8 encoding, or a
// bytes or bytearray object, or a subclass of any of them. Nothing is copied
// or encoded: the planners read the str's own 1-byte code units, or the bytes
// of a bytes or bytearray object as UTF-8. Only a str of 2- or 4-byte units
// is read through a one-byte form (code_units.hpp), a quarter or half of its
// size, freed before the result is made. The caller's object never changes;
// no UTF-8 form is cached on it.
class SqlText {
public:
    // Takes `object`, or says false when it is none of the above (pybind11
    // then refuses the argument with its TypeError).
    bool load(PyObject* object);

    // The text as the planners read it. A bytearray is read where it lies
    // when this is called, after every argument of the call is converted; no
    // Python code runs between the planning and the writing of the result.
    std::string_view bytes() const noexcept;

    // The text with `edits` applied, as a new str written once; the argument
    // itself when it is a str (not of a subclass) and there are no edits.
    // Frees the one-byte form first. Throws pybind11::error_already_set with
    // UnicodeDecodeError, at its position in the input, for bytes that are
    // not UTF-8, and with MemoryError.
    pybind11::str edited(const Edits& edits) &&;

private:
    PyObject* object_ = nullptr;                   // borrowed: the call holds its arguments
    std::unique_ptr<char[]> one_byte_form_;        // of a str of 2- or 4-byte units
};

}  // namespace cloakweave

namespace pybind11::detail {

// Loads a SqlText argument. Rendered "str" in signatures, like the
// std::string that the exported functions take.
template <>
struct type_caster<cloakweave::SqlText> {
    PYBIND11_TYPE_CASTER(cloakweave::SqlText, const_name("str"));

    bool load(handle source, bool /*convert*/) { return value.load(source.ptr()); }
};

}  // namespace pybind11::detail
