// Object ndarrays into and out of the batch calls, for pandas columns. A
// Series' values are such an array already; making a list of them and a
// Series of the result list copies every reference twice more (about 80 ns a
// row, beside 300-400 ns of to_ascii). numpy is only touched when an array
// comes in, so lists never import it. The plain path is Series.tolist() in
// and a list out (norvane._series_arrays = False).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <optional>
#include <vector>

namespace norvane_py {

namespace py = pybind11;

// The references held by a one-dimensional object ndarray.
struct object_items {
    const char *data = nullptr;
    Py_ssize_t size = 0;
    Py_ssize_t stride = 0;
    PyObject *at(Py_ssize_t i) const {
        PyObject *o;
        std::memcpy(&o, data + i * stride, sizeof o);
        return o; // NULL in an array made without filling: a missing value
    }
};

// The items of input when it is a 1-D ndarray of dtype object, else nullopt
// (the caller then reports the type it did not take).
inline std::optional<object_items> object_array_items(py::handle input) {
    if (std::strcmp(Py_TYPE(input.ptr())->tp_name, "numpy.ndarray") != 0) return std::nullopt;
    auto arr = py::reinterpret_borrow<py::array>(input);
    if (arr.ndim() != 1 || arr.dtype().kind() != 'O') return std::nullopt;
    return object_items{static_cast<const char *>(arr.data()), static_cast<Py_ssize_t>(arr.shape(0)),
                        static_cast<Py_ssize_t>(arr.strides(0))};
}

// A new object array of n NULL slots (numpy reads NULL as None and frees
// slots with Py_XDECREF), whose slots the caller fills with new references.
inline py::array new_object_array(size_t n) {
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(n)};
    return py::array(py::dtype("O"), shape, std::vector<py::ssize_t>{});
}

inline PyObject **object_slots(py::array &arr) { return static_cast<PyObject **>(arr.mutable_data()); }

} // namespace norvane_py
