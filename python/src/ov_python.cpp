// The extension module orvida._orvida: the C++ front orvida::Formula for the package's
// Python side (orvida/_formula.py), which checks and converts what a user passes and
// raises the package's exceptions. What arrives here has its types already; the module
// still refuses anything else with a Python exception rather than crash.
#include "python/src/ov_python.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/ov_formula.h"

namespace py = pybind11;

namespace ovpy {

py::tuple ErrorTuple(int code, const char* message, int position, int length, const char* stage) {
    std::string_view text(message);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // A message that quotes the refused character quotes its byte, which need not be text
    // on its own (the first byte of a UTF-8 sequence): such bytes are shown as \xNN.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
    if (decoded == nullptr) throw py::error_already_set();
    return py::make_tuple(code, py::reinterpret_steal<py::str>(decoded), position, length, stage);
}

namespace {

using orvida::Formula;

using DoubleArray = py::array_t<double, py::array::c_style>;
using BoolArray = py::array_t<bool, py::array::c_style>;

// A formula as the package holds it. It never changes once made, so an evaluation can run
// without the GIL while other Python threads use the same object; a parameter change
// makes a new one (the Python side swaps it in).
class PyFormula {
  public:
    PyFormula(const py::bytes& text, const std::vector<std::optional<double>>& values,
              bool optimise, bool unsetIsZero, bool strict, bool vectorMath)
        : f_(Make(text, values, optimise, unsetIsZero, strict, vectorMath)) {}

    bool ok() const { return f_.ok(); }
    bool strict() const { return f_.options().strict; }
    bool vectorMath() const { return f_.options().vectorMath; }

    py::tuple error() const {
        const orvida::FormulaError e = f_.error();
        const std::string text(e.text), stage(e.stage);
        return ErrorTuple(e.code, text.c_str(), e.position, e.length, stage.c_str());
    }

    py::bytes text() const {
        const std::string_view t = f_.text();
        return py::bytes(t.data(), t.size());
    }

    std::string notation() const { return std::string(f_.notation()); }

    // The hint beside a refusal and the note of an accepted formula (calc/ov_formula_names.h).
    std::string hint() const { return std::string(f_.error().hint); }
    std::string note() const { return std::string(f_.note()); }
    py::bytes read() const {
        const std::string_view t = f_.read();
        return py::bytes(t.data(), t.size());
    }

    py::tuple parameters() const {
        py::tuple out(kParameterCount);
        for (int k = 0; k < kParameterCount; ++k) {
            const std::optional<double>& v = f_.parameters()[static_cast<std::size_t>(k)];
            out[static_cast<std::size_t>(k)] = v ? py::object(py::float_(*v)) : py::none();
        }
        return out;
    }

    bool optimise() const { return f_.options().optimise; }
    bool unsetIsZero() const { return f_.options().unsetIsZero; }

    bool uses(int k) const {
        CheckParameter(k);
        return f_.uses(k);
    }

    // A copy with new values; each change builds from the kept notation, without
    // translating again. The copy may have failed (ok() tells).
    PyFormula WithParameters(const std::vector<std::pair<int, double>>& changes) const {
        Formula g = f_;
        for (const auto& [k, value] : changes) {
            CheckParameter(k);
            g.SetParameter(k, value);
        }
        return PyFormula(std::move(g));
    }

    double Value(double x) const { return f_.Eval(x).y; }

    // Every x of a C-contiguous array (any shape) into y, and the flags into domain and
    // paint when given, all of x's size. threads: 0 for as many as pay, else a count.
    void EvalInto(const DoubleArray& x, DoubleArray& y, std::optional<BoolArray>& domain,
                  std::optional<BoolArray>& paint, int threads) const {
        if (threads < 0) throw py::value_error("threads must be 0 (automatic) or a count");
        const std::size_t n = static_cast<std::size_t>(x.size());
        auto same = [n](const py::array& a, const char* name) {
            if (static_cast<std::size_t>(a.size()) != n)
                throw py::value_error(std::string(name) + " must have as many elements as x");
        };
        // The front reads and writes doubles where they are: they must lie on their
        // boundaries, as NumPy's own arrays do (a view into a byte buffer need not).
        auto aligned = [](const py::array& a, const char* name) {
            if (reinterpret_cast<std::uintptr_t>(a.data()) % alignof(double) != 0)
                throw py::value_error(std::string(name) + " must be aligned");
        };
        aligned(x, "x");
        aligned(y, "y");
        same(y, "y");
        if (domain) same(*domain, "domain");
        if (paint) same(*paint, "paint");
        const std::span<const double> xs(x.data(), n);
        const std::span<double> ys(y.mutable_data(), n);
        const std::span<bool> ds =
            domain ? std::span<bool>(domain->mutable_data(), n) : std::span<bool>();
        const std::span<bool> ps =
            paint ? std::span<bool>(paint->mutable_data(), n) : std::span<bool>();
        EvalInSlices(xs, ys, ds, ps, threads);
    }

    // The records of the structure with their end marker, the op and function as the
    // listing names them.
    py::list Records() const {
        py::list out;
        for (const Vello_data& r : f_.records()) {
            const char* op = OpName(r.op);
            const char* of = FunctionName(r.of);
            out.append(py::make_tuple(
                r.number, r.to, r.prio, op ? py::str(op) : py::str(std::to_string(r.op)),
                of ? py::str(of) : py::str(std::to_string(r.of)), r.xf, r.pf, r.zf, r.value));
        }
        return out;
    }

    // The plotters' picture in x and y units: the runs of points as (n, 2) arrays, the pole
    // lines as one (m, 3) array of x, y0 (where the curve ends) and y1 (the line's far end),
    // what was left out, and the math errors met (count, first line).
    py::tuple Plot(double x0, double x1, double y0, double y1, int width, int height, bool derive,
                   bool extPaint) const {
        orvida::PlotFrame frame{};
        std::string why;
        if (!orvida::MakePlotFrame({x0, x1, y0, y1, width, height}, frame, &why))
            throw py::value_error(why);
        orvida::PlotPicture picture;
        {
            py::gil_scoped_release unlocked;
            picture = f_.Plot(frame, derive, extPaint);
        }
        auto x = [&](int16_t k) { return k * frame.dXStep; };
        auto y = [&](int16_t v) { return -v / frame.dYScale; };
        py::list paths;
        for (const auto& run : picture.paths) {
            DoubleArray a({static_cast<py::ssize_t>(run.size()), py::ssize_t{2}});
            auto m = a.mutable_unchecked<2>();
            for (std::size_t i = 0; i < run.size(); ++i) {
                const auto j = static_cast<py::ssize_t>(i);
                m(j, 0) = x(run[i].x);
                m(j, 1) = y(run[i].y);
            }
            paths.append(std::move(a));
        }
        DoubleArray poles({static_cast<py::ssize_t>(picture.poles.size()), py::ssize_t{3}});
        auto p = poles.mutable_unchecked<2>();
        for (std::size_t i = 0; i < picture.poles.size(); ++i) {
            const auto j = static_cast<py::ssize_t>(i);
            p(j, 0) = x(picture.poles[i].x);
            p(j, 1) = y(picture.poles[i].y0);
            p(j, 2) = y(picture.poles[i].y1);
        }
        py::dict report;
        report["range"] = picture.report.nRange;
        report["invalid"] = picture.report.nInvalid;
        report["jump"] = picture.report.nJump;
        report["math"] = picture.report.nMath;
        report["math_errors"] = picture.errors.count;
        report["first_math_error"] = orvida::MathErrorText(picture.errors);
        return py::make_tuple(paths, poles, report);
    }

  private:
    explicit PyFormula(Formula f) : f_(std::move(f)) {}

    // Slices of about kSliceSeconds each, without the GIL, and between them a look for
    // signals with it: Ctrl-C raises KeyboardInterrupt within a slice's time, and no thread
    // goes on with the rest. Each x's value does not depend on the slice it is in, and a
    // slice of an automatic count is never below AutoFrom(), so it takes as many threads
    // as the whole array would.
    static constexpr double kSliceSeconds = 0.05;
    void EvalInSlices(std::span<const double> xs, std::span<double> ys, std::span<bool> ds,
                      std::span<bool> ps, int threads) const {
        const std::size_t n = xs.size();
        const std::size_t least = std::max<std::size_t>(
            threads == 0 ? f_.AutoFrom() : 0,
            std::size_t{65536} * static_cast<std::size_t>(std::max(threads, 1)));
        std::size_t slice = least;
        for (std::size_t at = 0; at < n;) {
            const std::size_t m = std::min(slice, n - at);
            const auto t0 = std::chrono::steady_clock::now();
            {
                py::gil_scoped_release unlocked;
                f_.Eval(xs.subspan(at, m), ys.subspan(at, m), ds.empty() ? ds : ds.subspan(at, m),
                        ps.empty() ? ps : ps.subspan(at, m), threads, nullptr);
            }
            at += m;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The next slice sized to the time this one took, at most doubling.
            const double scale = took > 0 ? kSliceSeconds / took : 2.0;
            slice = std::max(
                least, static_cast<std::size_t>(static_cast<double>(m) * std::min(scale, 2.0)));
        }
    }

    static Formula Make(const py::bytes& text, const std::vector<std::optional<double>>& values,
                        bool optimise, bool unsetIsZero, bool strict, bool vectorMath) {
        if (values.size() != static_cast<std::size_t>(kParameterCount))
            throw py::value_error("six parameter values (a to f) are needed");
        Formula::Parameters p;
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] = values[k];
        const std::string typed = text;
        return Formula(typed, p,
                       {.optimise = optimise,
                        .unsetIsZero = unsetIsZero,
                        .vectorMath = vectorMath,
                        .strict = strict});
    }

    static void CheckParameter(int k) {
        if (k < 0 || k >= kParameterCount)
            throw py::index_error("parameters are numbered 0 (a) to 5 (f)");
    }

    Formula f_;
};

} // namespace
} // namespace ovpy

PYBIND11_MODULE(_orvida, m) {
    using ovpy::PyFormula;
    m.doc() = "The C++ front of the formula libraries; use the package orvida.";
    m.attr("__version__") = ov_Version();
    m.def(
        "stage_names",
        [] {
            py::list stages;
            for (int16_t k = 1; ov_StageName(k)[0] != '\0'; ++k)
                stages.append(ov_StageName(k));
            return py::tuple(stages);
        },
        "The translator's stage functions, in the order in which they run.");
    // The evaluations report poles (bPaint) only while the host's switch is on. It is set
    // once, here, and never changed: evaluations on other threads read it. Plots take
    // their own switch.
    bExtPaint = 1;

    py::class_<PyFormula>(m, "_Formula")
        .def(py::init<const py::bytes&, const std::vector<std::optional<double>>&, bool, bool, bool,
                      bool>(),
             py::arg("text"), py::arg("parameters"), py::arg("optimise"), py::arg("unset_is_zero"),
             py::arg("strict") = false, py::arg("vector_math") = false)
        .def("hint", &PyFormula::hint)
        .def_property_readonly("note", &PyFormula::note)
        .def_property_readonly("read", &PyFormula::read)
        .def_property_readonly("strict", [](const PyFormula& f) { return f.strict(); })
        .def_property_readonly("vector_math", &PyFormula::vectorMath)
        .def_property_readonly("ok", &PyFormula::ok)
        .def("error", &PyFormula::error)
        .def_property_readonly("text", &PyFormula::text)
        .def_property_readonly("notation", &PyFormula::notation)
        .def_property_readonly("parameters", &PyFormula::parameters)
        .def_property_readonly("optimise", &PyFormula::optimise)
        .def_property_readonly("unset_is_zero", &PyFormula::unsetIsZero)
        .def("uses", &PyFormula::uses, py::arg("k"))
        .def("with_parameters", &PyFormula::WithParameters, py::arg("changes"))
        .def("value", &PyFormula::Value, py::arg("x"))
        .def("eval_into", &PyFormula::EvalInto, py::arg("x").noconvert(), py::arg("y").noconvert(),
             py::arg("domain").none(true).noconvert(), py::arg("paint").none(true).noconvert(),
             py::arg("threads"))
        .def("records", &PyFormula::Records)
        .def("plot", &PyFormula::Plot, py::arg("x0"), py::arg("x1"), py::arg("y0"), py::arg("y1"),
             py::arg("width"), py::arg("height"), py::arg("derive"), py::arg("ext_paint"));

    ovpy::BindTranslate(m);
}
