// Shared pieces of the structure and evaluator tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_alloc.h"
#include "structure/ov_vello.h"
#include "tests/support/capture.h"

// The fields of one record except number, for tables of expected structures.
struct Row {
    int16_t to, prio, op, of, xf, pf, zf;
    double value;
};

// Host flags and the heap hook start each test at rest.
class VelloTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bDomainGLOBAL = 0;
        bExtPaint = 0;
        plat::ov_alloc_fail_nth(0);
        InitConst(zahl.data(), konst.data());
        live = plat::ov_alloc_live();
    }
    void TearDown() override {
        plat::ov_alloc_fail_nth(0);
        EXPECT_EQ(plat::ov_alloc_live(), live) << "a scratch table was not given back";
        bDomainGLOBAL = 0;
        bExtPaint = 0;
    }

    // Numbers for slots 1, 2, ... of the number table.
    void Numbers(std::initializer_list<double> values) {
        int k = 1;
        for (double v : values)
            zahl[k++] = v;
    }

    int16_t Build(const char* notation) {
        return StrToStruct(var.data(), 64, notation, zahl.data());
    }

    // Built, sorted and with parameters set, as the console prepares an evaluation.
    void Prepare(const char* notation) {
        ASSERT_EQ(Build(notation), 0) << notation;
        ASSERT_EQ(SortStruct(var.data()), 0);
        SetParameter(var.data(), parameter.data());
    }

    // One optimiser pass; returns its first non-zero code.
    int16_t Pass(uint16_t& count) {
        count = 0;
        if (int16_t r = CalcConst(var.data(), konst.data())) return r;
        if (int16_t r = CalcOperation(var.data(), 64, &count)) return r;
        return CalcMoving(var.data(), 64, &count);
    }

    // Passes until one changes nothing; returns the first non-zero code.
    int16_t Optimize() {
        uint16_t count = 0;
        for (int n = 0; n <= 64; ++n) {
            if (int16_t r = Pass(count)) return r;
            if (count == 0) return 0;
        }
        ADD_FAILURE() << "the optimiser did not come to rest";
        return -1;
    }

    // The typed formula built, sorted, with its parameters set and, if asked, optimised.
    bool Ready(const std::string& typed, bool optimise) {
        char notation[kStrSize];
        if (TranslateString(notation, typed.c_str(), zahl.data(), konst.data(), 0) != 0)
            return false;
        if (Build(notation) != 0 || SortStruct(var.data()) != 0) return false;
        GetParameter(var.data(), parameter.data());
        SetParameter(var.data(), parameter.data());
        if (!optimise) return true;
        int16_t r = 0;
        CaptureOutput([&] { r = Optimize(); }); // folding constants may report math errors
        return r == 0;
    }

    double Eval(double x) {
        double y = -12345.0;
        const double r = ov_CalcX(var.data(), x, &y, {&bDomain, &bPaint}, konst.data());
        EXPECT_EQ(std::bit_cast<uint64_t>(r), std::bit_cast<uint64_t>(y)); // NaN as well
        return y;
    }

    // Records including the end marker.
    int Elements() const {
        int n = 0;
        while (var[n].number != -1)
            ++n;
        return n + 1;
    }

    void ExpectRows(const std::vector<Row>& rows) const {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Vello_data& r = var[i];
            const Row& e = rows[i];
            const int16_t number = i + 1 == rows.size() ? -1 : static_cast<int16_t>(i);
            SCOPED_TRACE("record " + std::to_string(i));
            EXPECT_EQ(r.number, number);
            EXPECT_EQ(r.to, e.to);
            EXPECT_EQ(r.prio, e.prio);
            EXPECT_EQ(r.op, e.op);
            EXPECT_EQ(r.of, e.of);
            EXPECT_EQ(r.xf, e.xf);
            EXPECT_EQ(r.pf, e.pf);
            EXPECT_EQ(r.zf, e.zf);
            EXPECT_DOUBLE_EQ(r.value, e.value);
        }
    }

    std::array<double, 64> zahl{};
    std::array<double, 64> konst{};
    std::array<Vello_data, 64> var{};
    std::array<parameter_data, 6> parameter{};
    int16_t bDomain = -1;
    int16_t bPaint = -1;
    int live = 0;
};

// The end marker as the builder writes it.
inline constexpr Row kEnd = {0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0};

// Makes the nth heap allocation from now fail while it lives.
class FailAllocation {
  public:
    explicit FailAllocation(int n) { plat::ov_alloc_fail_nth(n); }
    ~FailAllocation() { plat::ov_alloc_fail_nth(0); }
};

// Powers by a constant exponent at the ends of the range where they are normal numbers:
// the exponents, and for each the bases on and around the ends of that range and of its
// quarter, where the power underflows, overflows, or just does not.
inline constexpr double kPowerEndExponents[] = {2.01, -2.5, 0.5, 1.5, -0.3, 1023.5, 1e-300, 1e300};
inline std::vector<double> PowerEndBases(double e) {
    std::vector<double> x;
    for (double end : {DBL_MIN, 4.0 * DBL_MIN, DBL_MAX, DBL_MAX / 4.0}) {
        const double t = std::pow(end, 1.0 / e);
        for (double d : {0.0, 1e-15, -1e-15, 1e-9, -1e-9, 1e-3, -1e-3})
            x.push_back(t * (1.0 + d));
    }
    return x;
}

inline bool SameRecords(const Vello_data* a, const Vello_data* b, int n) {
    for (int i = 0; i < n; ++i) {
        const Vello_data& p = a[i];
        const Vello_data& q = b[i];
        if (p.number != q.number || p.to != q.to || p.prio != q.prio || p.op != q.op ||
            p.of != q.of || p.xf != q.xf || p.pf != q.pf || p.zf != q.zf ||
            !(p.value == q.value || (std::isnan(p.value) && std::isnan(q.value))))
            return false;
    }
    return true;
}
