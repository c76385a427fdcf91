// The extension module orvida._orvida: the parts of the bindings that live in files of
// their own.
#pragma once

#include <pybind11/pybind11.h>

namespace ovpy {

// The refusal of a formula as the package's Python side raises it: (code, message without
// its line end, position, length, stage), positions in bytes of the typed text.
pybind11::tuple ErrorTuple(int code, const char* message, int position, int length,
                           const char* stage);

// translate(text: bytes): the twelve stages of the translator, one by one.
void BindTranslate(pybind11::module_& m);

} // namespace ovpy
