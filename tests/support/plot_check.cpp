#include "tests/support/plot_check.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "calc/ov_calc.h"

namespace ov_test {
namespace {

using plat::PenCall;

constexpr double kYLimit = 32767.0;

enum class State : uint8_t { valid, undefined, notANumber, outOfRange };

const char* StateName(State s) {
    switch (s) {
    case State::valid: return "valid";
    case State::undefined: return "undefined";
    case State::notANumber: return "not a number";
    case State::outOfRange: return "out of range";
    }
    return "?";
}

// One column as ov_CalcX reads it, and what the calls drew there.
struct Column {
    State state = State::undefined;
    int16_t Y = 0; // the scaled value truncated, where valid
    int sign = 0;  // of the scaled value truncated, wherever it is a number
    bool paint = false;
    bool drawn = false;    // a point or a line end at its own height
    bool point = false;    // a point stands at its height
    bool lineFrom = false; // a line leaves it at its height toward the next column
    bool poleLine = false; // a pole line stands at its view x

    bool valid() const { return state == State::valid; }
};

struct Sample {
    double y;
    bool defined;
    bool paint;
};

Sample Evaluate(Vello_data* s, double x, const double* konst) {
    // Cleared first, so that only a math error in this very call makes it undefined.
    bDomainGLOBAL = 0;
    double y = 0.0;
    int16_t bDomain = 0, bPaint = 0;
    ov_CalcX(s, x, &y, {&bDomain, &bPaint}, konst);
    return {y, bDomain == 0, bPaint != 0};
}

int Sign(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

bool Opposite(int a, int b) {
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// A column from its scaled value s. A defined value beyond the range is a pole: the
// curve runs off the picture there.
Column Classify(double s, bool defined, bool paint) {
    Column c;
    c.paint = paint;
    if (!defined) {
        c.state = State::undefined;
    } else if (std::isnan(s)) {
        c.state = State::notANumber;
    } else if (s > kYLimit || s < -kYLimit) {
        c.state = State::outOfRange;
        c.sign = Sign(s);
        c.paint = true;
    } else {
        c.state = State::valid;
        c.Y = static_cast<int16_t>(s);
        c.sign = Sign(c.Y);
    }
    if (bExtPaint == 0) c.paint = false;
    return c;
}

class Checker {
  public:
    Checker(bool derivative, const PlotFrame& f)
        : derivative_(derivative), f_(f), dir_(f.dXStep < 0.0 ? -1 : 1),
          top_(Saturate(f.nYMax - 4096)), bottom_(Saturate(4096 - f.nYMax)) {}

    void Evaluate(Vello_data* s, const double* konst) {
        if (derivative_)
            DerivativeColumns(s, konst);
        else
            FunctionColumns(s, konst);
        for (const Column& c : col_)
            Count(c);
        counts_.signAtStart += derivative_ && SignChangeAtStart();
    }

    void Calls(const std::vector<PenCall>& calls) {
        if (derivative_ && f_.dXStep == 0.0) {
            if (!calls.empty())
                Fail("drawn with dXStep 0: " + std::to_string(calls.size()) + " calls");
            return;
        }
        for (std::size_t j = 0; j < calls.size(); j += 2) {
            if (j + 1 == calls.size()) {
                Fail("the last call stands alone");
                break;
            }
            Piece(calls[j], calls[j + 1]);
        }
        Coverage();
    }

    PlotCheck Result() { return {std::move(violations_), counts_}; }

    int16_t FirstSignChange() {
        for (int k = f_.nXStart; k + 1 < f_.nXEnd; ++k)
            if (Valid(k) && Valid(k + 1) && Opposite(At(k)->Y, At(k + 1)->Y))
                return static_cast<int16_t>(k);
        return f_.nXEnd;
    }

  private:
    static int16_t Saturate(int v) {
        return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }

    // f at each column.
    void FunctionColumns(Vello_data* s, const double* konst) {
        for (int k = f_.nXStart; k < f_.nXEnd; ++k) {
            const Sample v = ov_test::Evaluate(s, k * f_.dXStep, konst);
            col_.push_back(Classify(v.y * f_.dYScale, v.defined, v.paint));
        }
    }

    // The quotient of the samples half a column to either side of each column. A gap
    // from an undefined sample has that sample's bPaint; where both are undefined, either
    // may be the one the plotter keeps.
    void DerivativeColumns(Vello_data* s, const double* konst) {
        if (f_.dXStep == 0.0) return;
        std::vector<Sample> sample;
        for (int k = f_.nXStart - 1; k < f_.nXEnd; ++k)
            sample.push_back(ov_test::Evaluate(s, (k + 0.5) * f_.dXStep, konst));
        for (std::size_t j = 1; j < sample.size(); ++j) {
            const Sample& a = sample[j - 1];
            const Sample& b = sample[j];
            const bool paint = (!a.defined && a.paint) || (!b.defined && b.paint);
            const double d = (b.y - a.y) / f_.dXStep * f_.dYScale;
            col_.push_back(Classify(d, a.defined && b.defined, paint));
        }
    }

    void Count(const Column& c) {
        ++counts_.columns;
        counts_.valid += c.valid();
        counts_.undefined += c.state == State::undefined;
        counts_.notANumber += c.state == State::notANumber;
        counts_.outOfRange += c.state == State::outOfRange;
        counts_.poles += !c.valid() && c.paint;
    }

    // Column k, or nullptr outside nXStart to nXEnd - 1.
    Column* At(int k) {
        const int j = k - f_.nXStart;
        return j >= 0 && j < static_cast<int>(col_.size()) ? &col_[static_cast<std::size_t>(j)]
                                                           : nullptr;
    }

    // Column k where the calls may draw: the last column is only looked ahead to, and
    // with fewer than three columns nothing is drawn at all.
    Column* Drawable(int k) {
        if (f_.nXEnd - f_.nXStart < 3 || k > f_.nXEnd - 2) return nullptr;
        return At(k);
    }

    bool Valid(int k) {
        const Column* c = At(k);
        return c != nullptr && c->valid();
    }

    // The jump test: k and its valid predecessor lie on opposite sides of the axis further
    // apart than nXEnd, so the plotter turns k into a pole.
    bool IsJump(int k) {
        if (!Valid(k) || !Valid(k - 1)) return false;
        const int a = At(k - 1)->Y, b = At(k)->Y;
        return Opposite(a, b) && std::abs(b - a) > f_.nXEnd;
    }

    // The first two columns drawn, valid, on opposite sides of the axis: for the
    // derivative, a slope that changes its sign at once, held to the rules like any other.
    bool SignChangeAtStart() {
        return Drawable(f_.nXStart + 1) != nullptr && Valid(f_.nXStart) && Valid(f_.nXStart + 1) &&
               Opposite(At(f_.nXStart)->Y, At(f_.nXStart + 1)->Y);
    }

    // A gap with bPaint as the plotter sees column k, once the tests above have run.
    bool MayBePoleGap(int k) {
        const Column* c = At(k);
        if (c == nullptr) return false;
        return (!c->valid() && c->paint) || IsJump(k);
    }

    // A gap as the plotter sees column k, which lies in the plot.
    bool MayBeGap(int k) { return At(k) != nullptr && (!Valid(k) || IsJump(k)); }

    void Piece(const PenCall& from, const PenCall& to) {
        if (from.kind != PenCall::Kind::moveto || to.kind != PenCall::Kind::lineto) {
            Fail("calls " + View(from) + " " + View(to) + " are not a move and a line");
            return;
        }
        if (from.x == to.x && from.y == to.y)
            Point(from);
        else if (from.x == to.x)
            PoleLine(from, to);
        else
            Line(from, to);
    }

    // Drawn only beside a gap: a column between two drawn ones is joined by lines. Before
    // the first column lies no column, as if a gap without a pole.
    void Point(const PenCall& p) {
        ++counts_.points;
        const int k = dir_ * p.x;
        Column* c = OnCurve(k, p.y, "point");
        if (c == nullptr) return;
        c->drawn = true;
        c->point = true;
        if (k != f_.nXStart && !MayBeGap(k - 1))
            Fail("point at column " + std::to_string(k) + ", which follows no gap");
    }

    // Out of a pole at k's own height, or into one at its predecessor's, toward the end
    // the curve runs to.
    void PoleLine(const PenCall& from, const PenCall& to) {
        ++counts_.poleLines;
        const int k = dir_ * from.x;
        const std::string where =
            "pole line " + View(from) + "-" + View(to) + " at column " + std::to_string(k);
        Column* c = Drawable(k);
        if (c == nullptr) return Fail(where + ": outside the drawn columns");
        if (!c->valid()) return Fail(where + ": the column is a gap (" + StateName(c->state) + ")");
        c->poleLine = true;
        if (to.y != top_ && to.y != bottom_) return Fail(where + ": does not end at a pole end");
        if (from.y == -c->Y) {
            c->drawn = true;
            if (!MayBePoleGap(k - 1))
                Fail(where + ": out of column " + std::to_string(k - 1) + ", no pole");
            const Column* next = At(k + 1);
            if (next == nullptr || !next->valid() || next->Y == c->Y)
                return Fail(where + ": out of a pole, but the next column does not rise or fall");
            ExpectEnd(where, to.y, next->Y > c->Y ? top_ : bottom_);
            return;
        }
        const Column* prev = At(k - 1);
        if (prev == nullptr || !prev->valid() || from.y != -prev->Y)
            return Fail(where + ": starts neither at the column's height " + std::to_string(-c->Y) +
                        " nor at its valid predecessor's");
        if (!MayBePoleGap(k + 1))
            Fail(where + ": into column " + std::to_string(k + 1) + ", no pole");
        ExpectEnd(where, to.y, c->Y > prev->Y ? bottom_ : top_);
    }

    void ExpectEnd(const std::string& where, int16_t end, int16_t expected) {
        if (top_ != bottom_ && end != expected)
            Fail(where + ": runs to " + std::to_string(end) + ", the curve to " +
                 std::to_string(expected));
    }

    // From column k to k + 1, both drawn at their heights, unless the line is the bridge
    // from a lone pole at its right neighbour's height.
    void Line(const PenCall& from, const PenCall& to) {
        ++counts_.lines;
        const std::string where = "line " + View(from) + "-" + View(to);
        if (to.x - from.x != dir_) return Fail(where + ": not to the next column");
        const int k = dir_ * from.x;
        const int yFrom = -from.y, yTo = -to.y;
        if (Opposite(yFrom, yTo) && std::abs(yTo - yFrom) > f_.nXEnd)
            Fail(where + ": across a jump wider than nXEnd");
        Column* end = OnCurve(k + 1, to.y, "line end");
        if (end != nullptr) end->drawn = true;
        Column* start = Drawable(k);
        if (start != nullptr && start->valid() && from.y == -start->Y) {
            start->drawn = true;
            start->lineFrom = true;
            return;
        }
        if (IsBridge(k, from.y, to.y)) {
            ++counts_.bridges;
            return;
        }
        std::string why = "outside the drawn columns";
        if (start != nullptr)
            why = start->valid() ? "the curve is at " + std::to_string(-start->Y)
                                 : std::string("a gap (") + StateName(start->state) + ")" +
                                       (MayBeGap(k - 1) ? " beside another gap" : "") +
                                       (k == f_.nXStart ? ", the first column" : "");
        Fail(where + ": starts at column " + std::to_string(k) + ", " + why);
    }

    // Horizontal from a gap with bPaint (or a column the jump test makes one) whose
    // neighbours on both sides are valid, at the right one's height.
    bool IsBridge(int g, int16_t yFrom, int16_t yTo) {
        const Column* c = Drawable(g);
        if (c == nullptr || yFrom != yTo || !Valid(g - 1) || !Valid(g + 1)) return false;
        if (yTo != -At(g + 1)->Y) return false;
        return (!c->valid() && c->paint) || IsJump(g);
    }

    // The column at k, if a piece may end there at view y.
    Column* OnCurve(int k, int16_t y, const char* what) {
        const std::string where =
            std::string(what) + " at column " + std::to_string(k) + ", view y " + std::to_string(y);
        Column* c = Drawable(k);
        if (c == nullptr) {
            Fail(where + ": outside the drawn columns");
            return nullptr;
        }
        if (!c->valid()) {
            Fail(where + ": the column is a gap (" + StateName(c->state) + ")");
            return nullptr;
        }
        if (y != -c->Y) {
            Fail(where + ": the curve is at " + std::to_string(-c->Y));
            return nullptr;
        }
        return c;
    }

    // Every valid column that the plotter draws at all is drawn at its height, but where
    // the drawing rules leave it out; the first one always, as a point only where no line
    // leaves it.
    void Coverage() {
        if (f_.nXEnd - f_.nXStart < 3) return;
        FirstColumn();
        for (int k = f_.nXStart; k <= f_.nXEnd - 2; ++k) {
            const Column& c = *At(k);
            if (!c.valid()) continue;
            if (c.drawn) {
                ++counts_.drawn;
            } else if (IsJump(k)) {
                ++counts_.leftAtJump;
            } else if (LeftBeforePole(k)) {
                // Also where the next column is a pole only by the jump test.
                ++counts_.leftBeforePole;
            } else {
                Fail("column " + std::to_string(k) + " (view " + std::to_string(dir_ * k) + "," +
                     std::to_string(-c.Y) + ") is valid but not drawn");
            }
        }
    }

    // Into a pole at the next column: the pole line at k starts from k - 1's height.
    bool LeftBeforePole(int k) { return MayBePoleGap(k + 1) && At(k)->poleLine; }

    void FirstColumn() {
        const Column& c = *At(f_.nXStart);
        if (c.point && c.lineFrom)
            Fail("the first column is a point and the start of a line as well");
        counts_.firstAlone += c.point && !c.lineFrom;
    }

    std::string View(const PenCall& c) {
        return (c.kind == PenCall::Kind::moveto ? "M(" : "L(") + std::to_string(c.x) + "," +
               std::to_string(c.y) + ")";
    }

    void Fail(const std::string& what) { violations_.push_back(what); }

    bool derivative_;
    PlotFrame f_;
    int dir_;
    int16_t top_;
    int16_t bottom_;
    std::vector<Column> col_; // nXStart to nXEnd - 1
    PlotCheckCounts counts_;
    std::vector<std::string> violations_;
};

} // namespace

PlotCheck CheckPlot(Vello_data* s, const double* konst, bool derivative, const PlotFrame& frame,
                    const std::vector<plat::PenCall>& calls) {
    const int16_t global = bDomainGLOBAL;
    Checker check(derivative, frame);
    check.Evaluate(s, konst);
    bDomainGLOBAL = global;
    check.Calls(calls);
    return check.Result();
}

int16_t FirstSignChange(Vello_data* s, const double* konst, bool derivative,
                        const PlotFrame& frame) {
    const int16_t global = bDomainGLOBAL;
    Checker check(derivative, frame);
    check.Evaluate(s, konst);
    bDomainGLOBAL = global;
    return check.FirstSignChange();
}

std::string FrameText(bool derivative, const PlotFrame& f) {
    std::ostringstream o;
    o.precision(17);
    o << (derivative ? "derivative" : "function") << " columns " << f.nXStart << ".." << f.nXEnd
      << " step " << f.dXStep << " scale " << f.dYScale << " nYMax " << f.nYMax << " bExtPaint "
      << bExtPaint;
    return o.str();
}

} // namespace ov_test
