// The short way into a bound function, shared by the modules _cloakweave and
// cloakweave._structure.
//
// pybind11's matching of arguments to parameters costs about 50 ns a call
// (100 ns for dp_resize's five, and for a *args parameter another tuple and
// its elements), more than Python's own call of a function and more than the
// whole edit of a short text. A call by position alone, whose arguments are
// each of a type that pybind11 converts without running Python code, runs
// without it: the parameters it leaves out take the registration's defaults,
// pybind11's own casters convert the arguments as the registration says, the
// positional arguments after them go to a trailing ExtraArguments parameter
// as they lie in the call, and the adapter runs. Any other call (keywords, an
// argument of another type or out of range) goes to pybind11's dispatcher,
// whose matching, conversions and errors it then is, and which runs the same
// adapter.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "python_text.hpp"

namespace cloakweave::short_way {

namespace py = pybind11;

// The positional arguments that a function's *args takes, where the call
// holds them: in the argument vector of a fast call, or in the tuple that
// pybind11 makes of them. Borrowed: the call holds them.
class ExtraArguments {
public:
    explicit ExtraArguments(std::span<PyObject* const> items) noexcept : items_(items) {}
    explicit ExtraArguments(const py::args& args) noexcept
        : items_(PySequence_Fast_ITEMS(args.ptr()),
                 static_cast<std::size_t>(PyTuple_GET_SIZE(args.ptr()))) {}

    bool empty() const noexcept { return items_.empty(); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    std::span<PyObject* const> items_;
};

// pybind11's one dispatcher, which every function object of the module
// calls; the short way hands it the calls that it does not take.
inline PyCFunctionFastWithKeywords pybind11_dispatcher = nullptr;

// Whether pybind11's caster for a parameter of type T loads `argument`
// without running Python code: a refused argument then goes on to pybind11,
// which converts it again, and no effect of the conversion is seen twice.
template <class T>
bool converts_quietly(PyObject* argument);
template <>
inline bool converts_quietly<SqlText>(PyObject*) {
    return true;
}
template <>
inline bool converts_quietly<std::int64_t>(PyObject* argument) {
    return PyLong_CheckExact(argument);
}
template <>
inline bool converts_quietly<double>(PyObject* argument) {
    return PyFloat_CheckExact(argument);
}

template <class... Params>
constexpr bool ends_in_extra_arguments() {
    if constexpr (sizeof...(Params) == 0) {
        return false;
    } else {
        return std::is_same_v<std::tuple_element_t<sizeof...(Params) - 1, std::tuple<Params...>>,
                              ExtraArguments>;
    }
}

template <auto adapter, class = decltype(adapter)>
struct ShortWay;

template <auto adapter, class... Params>
struct ShortWay<adapter, py::str (*)(Params...)> {
    static constexpr bool has_extra = ends_in_extra_arguments<Params...>();
    // The parameters that arguments are matched to, one by one.
    static constexpr std::size_t arity = sizeof...(Params) - (has_extra ? 1 : 0);
    template <std::size_t i>
    using Param = std::tuple_element_t<i, std::tuple<Params...>>;

    // The registration: parameters, their defaults and conversion flags.
    static inline const py::detail::function_record* record = nullptr;

    // Whether pybind11 registered the adapter as this short way reads it:
    // every parameter by position, *args only for ExtraArguments, no **kwargs.
    static bool fits(const py::detail::function_record& registered) {
        return registered.args.size() == arity && registered.nargs_pos == arity &&
               registered.nargs == sizeof...(Params) && registered.has_args == has_extra &&
               !registered.has_kwargs;
    }

    static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
        const auto given = static_cast<std::size_t>(nargs);
        if (kwnames == nullptr && (has_extra || given <= arity)) {
            std::array<PyObject*, arity> arguments{};
            for (std::size_t i = 0; i < arity; ++i) {
                arguments[i] = i < given ? args[i] : record->args[i].value.ptr();
            }
            const ExtraArguments extra(given > arity ? std::span(args + arity, given - arity)
                                                     : std::span<PyObject* const>());
            try {
                if (PyObject* result =
                        convert_and_run(arguments, extra, std::make_index_sequence<arity>{})) {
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
                                     [[maybe_unused]] ExtraArguments extra,
                                     std::index_sequence<i...>) {
        if (!((arguments[i] != nullptr && converts_quietly<Param<i>>(arguments[i])) && ...)) {
            return nullptr;
        }
        std::tuple<py::detail::make_caster<Param<i>>...> casters;
        if (!(std::get<i>(casters).load(arguments[i], record->args[i].convert) && ...)) {
            return nullptr;
        }
        const auto run = [&](auto... extras) {
            return adapter(py::detail::cast_op<Param<i>>(std::move(std::get<i>(casters)))...,
                           extras...)
                .release()
                .ptr();
        };
        if constexpr (has_extra) {
            return run(extra);
        } else {
            return run();
        }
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
// when that holds and the registration is the adapter's.
template <auto adapter>
void take(py::module_& m, const char* name) {
    const py::object function = m.attr(name);
    if (!PyCFunction_Check(function.ptr())) {
        return;
    }
    PyMethodDef* method = reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml;
    const py::detail::function_record* record =
        py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function.ptr()));
    if (method->ml_flags != (METH_FASTCALL | METH_KEYWORDS) || record == nullptr ||
        record->next != nullptr || !ShortWay<adapter>::fits(*record)) {
        return;
    }
    ShortWay<adapter>::record = record;
    pybind11_dispatcher = cast_function<PyCFunctionFastWithKeywords>(method->ml_meth);
    method->ml_meth = cast_function<PyCFunction>(&ShortWay<adapter>::call);
}

}  // namespace cloakweave::short_way
