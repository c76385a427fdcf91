// translate(): the translator's twelve stages one by one, each form as its stage wrote it,
// as the console's notation test shows them.
#include <pybind11/pybind11.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "python/src/ov_python.h"

namespace py = pybind11;

namespace ovpy {

namespace {

constexpr int kStages = 12;

using Form = std::array<char, kStrSize>;

// A stage that the whole pipeline passed refused the same text on its own: the stages and
// the pipeline disagree, which no user can mend.
void Took(int stage, int16_t r) {
    if (r != 0)
        throw std::runtime_error("the translator's stage " + std::string(ov_StageName(stage)) +
                                 " refused what its pipeline took (code " + std::to_string(r) +
                                 ")");
}

// (error tuple or None, [(stage name, form)] in pipeline order). The refusal is the
// pipeline's, with its place in the typed text; on success every stage runs again on its
// own. The stages that only test (TestSyntax, TestStr) show the form they passed.
py::tuple Translate(const py::bytes& text) {
    const std::string typed = text;
    std::array<double, kZahlSize> zahl{};
    std::array<double, kConstCount> konst{};
    Form notation{};
    ov_translate_info info{};
    InitConst(zahl.data(), konst.data());
    const int16_t r =
        ov_TranslateStringAt(notation.data(), typed.c_str(), zahl.data(), konst.data(), &info);
    if (r != 0) {
        char message[kErrorTextSize];
        ov_StrErrorText(message, kErrorTextSize, r);
        return py::make_tuple(
            ErrorTuple(r, message, info.where.start, info.where.length, ov_StageName(info.stage)),
            py::list());
    }

    InitConst(zahl.data(), konst.data());
    std::array<Form, kStages> s{};
    Took(1, TranslateStr(s[0].data(), typed.c_str()));
    Took(2, TestSyntax(s[0].data()));
    s[1] = s[0];
    Took(3, TranslateLog(s[2].data(), s[1].data()));
    Took(4, TranslateNumber(s[3].data(), s[2].data(), zahl.data(), konst.data()));
    Took(5, Translate10Exp(s[4].data(), s[3].data(), zahl.data()));
    const int16_t parameter = TranslateParameter(s[5].data(), s[4].data());
    Took(6, parameter == 1 ? 0 : parameter); // 1 only says that it wrote a parameter
    Took(7, TranslateNegX(s[6].data(), s[5].data()));
    Took(8, TranslateAddMul(s[7].data(), s[6].data()));
    Took(9, TranslateFunction(s[8].data(), s[7].data()));
    Took(10, TranslatePow(s[9].data(), s[8].data()));
    Took(11, TranslateMulDiv(s[10].data(), s[9].data()));
    Took(12, TestStr(s[10].data()));
    s[11] = s[10];
    if (std::strcmp(s[11].data(), notation.data()) != 0)
        throw std::runtime_error("the translator's stages and its pipeline gave different "
                                 "notations");

    py::list stages;
    for (int k = 0; k < kStages; ++k)
        stages.append(py::make_tuple(ov_StageName(static_cast<int16_t>(k + 1)),
                                     std::string(s[static_cast<std::size_t>(k)].data())));
    return py::make_tuple(py::none(), stages);
}

} // namespace

void BindTranslate(py::module_& m) {
    m.def("translate", &Translate, py::arg("text"));
}

} // namespace ovpy
