// An experiment, not part of the libraries: what a prepared form of the structure would
// give the single evaluation. The structure is decoded once into steps that say where
// each operand comes from and when the target changes, and the evaluation runs only the
// steps. It computes the same operations in the same order as ov_CalcX on a sorted
// structure; the benchmark checks that both give the same bits before timing.
#pragma once

#include <array>
#include <cstdint>

#include "calc/ov_calc.h"
#include "calc/ov_calc_step.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_function.h"

namespace ovb {

class Prepared {
  public:
    static constexpr int kMaxSteps = 64;

    // Decodes a sorted structure; false where it is too large or a group is read before
    // its members are complete (an unsorted structure), which ov_CalcX alone handles.
    bool Prepare(const Vello_data* s, const double* konst) {
        halfPi_ = konst[kConstPi] * 0.5;
        std::array<bool, kMaxSteps + 1> written{};
        int prev = -1;
        n_ = 0;
        int i = 0;
        for (; s[i].number != -1; ++i) {
            if (i >= kMaxSteps || n_ + 3 > kMaxCode) return false;
            const Vello_data& r = s[i];
            if (r.to < 0 || r.to > kMaxSteps) return false;
            // The first target starts at 0.0 in acc without a switch.
            if (r.to != prev && prev >= 0) {
                if (r.to < i) return false; // the target was read before: unsorted
                // A group read right after its members is in acc; the switch stores it
                // to its slot first, and the step reads it from there.
                Step& w = code_[n_++];
                w = Step{};
                w.code = kSwitch;
                w.prev = static_cast<uint8_t>(prev);
                w.slot = static_cast<uint8_t>(r.to);
                w.fresh = written[r.to] ? 0 : 1;
            }
            Step& p = code_[n_++];
            p = Step{};
            p.k = r.value;
            p.of = r.of;
            p.op = static_cast<uint8_t>(r.op);
            if (r.xf != 0) {
                p.src = kX;
            } else if (r.zf != 0 && written[i]) {
                p.src = kSlot;
                p.slot = static_cast<uint8_t>(i);
            } else if (r.zf != 0) {
                p.k = 0.0; // a group without members is at rest
            }
            p.code = Fast(p);
            written[r.to] = true;
            prev = r.to;
        }
        code_[n_++] = Step{0.0, 0, kEnd};
        root_ = static_cast<uint8_t>(i);
        rootInAcc_ = prev == i;
        rootWritten_ = written[i];
        return true;
    }

    double Eval(double x, int16_t* bDomain, int16_t* bPaint) const {
        double slot[kMaxSteps + 1];
        ovc::Flags f;
        double acc = 0.0;
        for (const Step* p = code_.data();; ++p) {
            switch (p->code) {
            case kAddX: acc = x + acc; continue;
            case kAddK: acc = p->k + acc; continue;
            case kAddSlot: acc = slot[p->slot] + acc; continue;
            case kMulX: acc = x * acc; continue;
            case kMulK: acc = p->k * acc; continue;
            case kMulSlot: acc = slot[p->slot] * acc; continue;
            case kSwitch:
                slot[p->prev] = acc;
                acc = p->fresh ? 0.0 : slot[p->slot];
                continue;
            case kGeneral: acc = General(*p, x, acc, slot, f); continue;
            default: break;
            }
            break;
        }
        const double y = rootInAcc_ ? acc : rootWritten_ ? slot[root_] : 0.0;
        if (bExtPaint == 0) f.bPaint = 0;
        if (bDomainGLOBAL != 0) f.bDomain = 1;
        *bDomain = f.bDomain;
        *bPaint = f.bPaint;
        return y;
    }

  private:
    enum Source : uint8_t { kConst, kX, kSlot };
    // One code per step: the common ones (no function, ADD or MUL) combine in place.
    enum Code : uint8_t { kAddX, kAddK, kAddSlot, kMulX, kMulK, kMulSlot, kSwitch, kGeneral, kEnd };
    static constexpr int kMaxCode = 2 * kMaxSteps + 1;

    struct Step {
        double k = 0.0; // the operand of a constant
        int16_t of = 0; // function applied to the operand
        uint8_t code = kGeneral;
        uint8_t src = kConst;
        uint8_t op = 0;
        uint8_t slot = 0;  // kSlot: where the group's value is; kSwitch: the new target
        uint8_t prev = 0;  // kSwitch: the target whose accumulator is stored
        uint8_t fresh = 0; // kSwitch: the new target starts at 0.0
    };

    static uint8_t Fast(const Step& p) {
        if (p.of != kOfStd || (p.op != kOpAdd && p.op != kOpMul)) return kGeneral;
        const uint8_t base = p.op == kOpAdd ? kAddX : kMulX;
        return static_cast<uint8_t>(base + (p.src == kX ? 0 : p.src == kConst ? 1 : 2));
    }

    // The rare step, out of line so that acc stays in a register in the loop.
    [[gnu::noinline]] double General(const Step& p, double x, double acc, const double* slot,
                                     ovc::Flags& f) const {
        double v = p.src == kX ? x : p.src == kConst ? p.k : slot[p.slot];
        if (p.of != kOfStd) ovc::Raise(vello::ApplyFunction(p.of, v, halfPi_, v), f);
        switch (p.op) {
        case kOpAdd: return v + acc;
        case kOpMul: return v * acc;
        default: ovc::Combine(p.op, acc, v, f); return acc;
        }
    }

    std::array<Step, kMaxCode> code_{};
    int n_ = 0;
    uint8_t root_ = 0;
    bool rootInAcc_ = false;
    bool rootWritten_ = false;
    double halfPi_ = 0.0;
};

} // namespace ovb
