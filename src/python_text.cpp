#include "python_text.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "code_units.hpp"

namespace py = pybind11;

namespace cloakweave {
namespace {

std::size_t length_of(PyObject* str) noexcept {
    return static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
}

// The bytes of a bytes or bytearray object, where they lie.
std::string_view buffer_of(PyObject* object) noexcept {
    if (PyBytes_Check(object)) {
        return {PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object))};
    }
    return {PyByteArray_AS_STRING(object), static_cast<std::size_t>(PyByteArray_GET_SIZE(object))};
}

// Asks the kernel to back the whole 2 MB-aligned pages of a new buffer with
// huge pages. A result (or one-byte form) is written from start to end once,
// and each fresh 4 KB page that the writing touches costs a page fault, more
// than copying the page: 16,384 faults for 64 MB. Where transparent huge
// pages are granted on request (the "madvise" setting), this cuts them to
// about 32 plus the two ends; where they are always or never granted, it
// changes nothing. The buffer is written in full, so the huge pages waste no
// memory.
void advise_huge_pages(void* buffer, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + size) & ~(huge_page - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)buffer;
    (void)size;
#endif
}

// A new str of `length` characters, none above `max_character`, to be written.
py::str new_str(std::size_t length, std::uint32_t max_character) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(length), max_character);
    if (str == nullptr) {
        throw py::error_already_set();
    }
    advise_huge_pages(PyUnicode_DATA(str), length * PyUnicode_KIND(str));
    return py::reinterpret_steal<py::str>(str);
}

// A str edited. Edits erase and insert only ASCII, so the result keeps every
// non-ASCII character: it has the str's own kind of code units, written from
// them, and is as compact as Python makes any str.
py::str edited_str(PyObject* str, const Edits& edits) {
    if (edits.empty() && PyUnicode_CheckExact(str)) {
        return py::reinterpret_borrow<py::str>(str);
    }
    const std::size_t length = length_of(str);
    py::str result = new_str(edits.edited_size(length), PyUnicode_MAX_CHAR_VALUE(str));
    void* out = PyUnicode_DATA(result.ptr());
    const void* text = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND:
            write_edited(static_cast<Py_UCS1*>(out), static_cast<const Py_UCS1*>(text), length,
                         edits);
            break;
        case PyUnicode_2BYTE_KIND:
            write_edited(static_cast<Py_UCS2*>(out), static_cast<const Py_UCS2*>(text), length,
                         edits);
            break;
        default:
            write_edited(static_cast<Py_UCS4*>(out), static_cast<const Py_UCS4*>(text), length,
                         edits);
            break;
    }
    return result;
}

[[noreturn]] void raise_decode_error(std::string_view bytes) {
    // Python's own decoder names the first bad byte and its position in the input.
    if (PyObject* decoded =
            PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr)) {
        Py_DECREF(decoded);
        PyErr_SetString(PyExc_SystemError, "bytes found not to be UTF-8 were decoded");
    }
    throw py::error_already_set();
}

// Edited UTF-8 decoded into the code units of a str: the runs between edits
// are whole characters (code_units.hpp), each decoded on its own.
template <class Unit>
void write_decoded(void* out, std::string_view bytes, const Edits& edits) {
    write_edits(static_cast<Unit*>(out), bytes.size(), edits,
                [bytes](Unit* to, std::size_t from, std::size_t until) {
                    return decode_utf8(to, bytes.substr(from, until - from));
                });
}

// Bytes edited, as a str: decoded as strict UTF-8, straight into the result.
py::str edited_utf8(std::string_view bytes, const Edits& edits) {
    const Utf8Summary summary = summarize_utf8(bytes);
    if (!summary.valid) {
        raise_decode_error(bytes);
    }
    py::str result = new_str(edits.edited_size(summary.characters), summary.max_character);
    void* out = PyUnicode_DATA(result.ptr());
    if (summary.max_character == 0) {
        write_edited(static_cast<char*>(out), bytes.data(), bytes.size(), edits);
        return result;
    }
    switch (PyUnicode_KIND(result.ptr())) {
        case PyUnicode_1BYTE_KIND: write_decoded<Py_UCS1>(out, bytes, edits); break;
        case PyUnicode_2BYTE_KIND: write_decoded<Py_UCS2>(out, bytes, edits); break;
        default: write_decoded<Py_UCS4>(out, bytes, edits); break;
    }
    return result;
}

}  // namespace

bool SqlText::load(PyObject* object) {
    one_byte_form_.reset();
    if (PyUnicode_Check(object)) {
        const int kind = PyUnicode_KIND(object);
        if (kind != PyUnicode_1BYTE_KIND) {
            const std::size_t length = length_of(object);
            auto form = std::make_unique_for_overwrite<char[]>(length);
            advise_huge_pages(form.get(), length);
            const bool encodable =
                kind == PyUnicode_2BYTE_KIND
                    ? narrow_to_bytes(form.get(), PyUnicode_2BYTE_DATA(object), length)
                    : narrow_to_bytes(form.get(), PyUnicode_4BYTE_DATA(object), length);
            if (!encodable) {
                return false;
            }
            one_byte_form_ = std::move(form);
        }
    } else if (!PyBytes_Check(object) && !PyByteArray_Check(object)) {
        return false;
    }
    object_ = object;
    return true;
}

std::string_view SqlText::bytes() const noexcept {
    if (one_byte_form_) {
        return {one_byte_form_.get(), length_of(object_)};
    }
    if (PyUnicode_Check(object_)) {
        return {static_cast<const char*>(PyUnicode_DATA(object_)), length_of(object_)};
    }
    return buffer_of(object_);
}

py::str SqlText::edited(const Edits& edits) && {
    one_byte_form_.reset();
    if (PyUnicode_Check(object_)) {
        return edited_str(object_, edits);
    }
    return edited_utf8(buffer_of(object_), edits);
}

}  // namespace cloakweave
