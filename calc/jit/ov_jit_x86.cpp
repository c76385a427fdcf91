// The code generator for x86-64: each step of the program in SSE2 scalar instructions,
// every accumulator in a register of its own (the register allocator spills where they
// run out), x in a register, nothing read from or written to the records. ADD, MUL, a
// division by a constant that is not 0 and a whole power by a constant are compiled;
// functions and the other combinations call the evaluator's own steps (ov_jit_steps.cpp),
// so that domain tests, the math wrappers and the math-error hook are the very ones of
// ov_CalcX. SSE2 rounds every operation to double on its own: no fused multiply-add, no
// reassociation; each operation is the one the evaluator performs, in its order.
#include <asmjit/x86.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "calc/jit/ov_jit.h"

namespace {

using namespace asmjit;

// What an operand of a step is in the generated code.
struct xj_Emitter {
    x86::Compiler& cc;
    const ovp_Program& p;
    double halfPi;
    x86::Xmm x;
    x86::Gp flags;
    x86::Xmm holder; // what the previous step left, for an x record whose function fails
    std::vector<x86::Xmm> row;

    // A register holding the constant v.
    x86::Xmm Constant(double v) {
        x86::Xmm r = cc.newXmmSd();
        cc.movsd(r, cc.newDoubleConst(ConstPoolScope::kLocal, v));
        return r;
    }

    x86::Xmm Operand(const ovp_Step& s) {
        if (s.source == kFromX) return x;
        if (s.source == kFromValue) return Constant(s.value);
        return row[static_cast<std::size_t>(s.source)];
    }

    // The function step: the library's step, with the operand as the fallback of a value
    // record and the holder as that of an x record.
    // The arguments are made before the call node, which takes them from there.
    x86::Xmm Function(const ovp_Step& s, x86::Xmm a) {
        x86::Gp of = cc.newInt32();
        cc.mov(of, static_cast<int>(s.of));
        const x86::Xmm half = Constant(halfPi);
        x86::Xmm result = cc.newXmmSd();
        InvokeNode* call = nullptr;
        cc.invoke(&call, imm(reinterpret_cast<void*>(&ovj_Function)),
                  FuncSignatureT<double, int, double, double, double, ovc::Flags*>());
        call->setArg(0, of);
        call->setArg(1, a);
        call->setArg(2, s.source == kFromX ? holder : a);
        call->setArg(3, half);
        call->setArg(4, flags);
        call->setRet(0, result);
        return result;
    }

    // t := v combined into t by the library's step.
    void CallCombine(const ovp_Step& s, x86::Xmm t, x86::Xmm v) {
        x86::Gp op = cc.newInt32();
        cc.mov(op, static_cast<int>(s.op));
        InvokeNode* call = nullptr;
        cc.invoke(&call, imm(reinterpret_cast<void*>(&ovj_Combine)),
                  FuncSignatureT<double, int, double, double, ovc::Flags*>());
        call->setArg(0, op);
        call->setArg(1, t);
        call->setArg(2, v);
        call->setArg(3, flags);
        call->setRet(0, t);
    }

    // EXP by a constant: p := 1.0, then p := t * p as often as the loop multiplies.
    void Power(const ovp_Step& s, x86::Xmm t) {
        x86::Xmm product = Constant(1.0);
        for (int k = 0; k < s.power; ++k)
            cc.mulsd(product, t);
        cc.movapd(t, product);
    }

    void Combine(const ovp_Step& s, x86::Xmm v) {
        x86::Xmm t = row[static_cast<std::size_t>(s.target)];
        if (s.first) cc.xorpd(t, t); // the accumulator at rest
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        switch (s.op) {
        case kOpAdd: cc.addsd(t, v); return;
        case kOpMul: cc.mulsd(t, v); return;
        case kOpDiv:
            if (bConstant && s.value != 0.0) {
                cc.divsd(t, v);
                return;
            }
            break;
        case kOpExp:
            if (s.power >= 0) {
                Power(s, t);
                return;
            }
            break;
        default: break;
        }
        CallCombine(s, t, v);
    }

    void Step(int i) {
        const ovp_Step& s = p.step[i];
        x86::Xmm v = Operand(s);
        if (s.of != kOfStd) v = Function(s, v);
        if (s.target >= 0) Combine(s, v);
        // Only an x record with a function that may fail reads the holder.
        if (i + 1 < p.count && ovp_ReadsHolder(p.step[i + 1])) cc.movapd(holder, v);
    }

    void Body() {
        cc.xorpd(holder, holder); // the evaluator's operand starts at 0.0
        for (x86::Xmm& r : row)
            r = cc.newXmmSd();
        for (int i = 0; i < p.count; ++i)
            Step(i);
        if (p.bEndWritten) {
            cc.ret(row[kEndRow]);
            return;
        }
        x86::Xmm zero = cc.newXmmSd();
        cc.xorpd(zero, zero);
        cc.ret(zero);
    }
};

// The code of the holder into pages that are written, then made executable and never
// writable again.
bool xj_Place(CodeHolder& code, ovj_Code& out) {
    if (code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) return false;
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t size = code.codeSize();
    const std::size_t bytes = (size + static_cast<std::size_t>(page) - 1) /
                              static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    const bool bPlaced =
        code.relocateToBase(reinterpret_cast<uint64_t>(memory)) == kErrorOk &&
        code.codeSize() <= bytes &&
        code.copyFlattenedData(memory, bytes, CopySectionFlags::kPadSectionBuffer) == kErrorOk &&
        mprotect(memory, bytes, PROT_READ | PROT_EXEC) == 0;
    if (!bPlaced) {
        munmap(memory, bytes);
        return false;
    }
    out.memory = memory;
    out.bytes = bytes;
    out.scalar = reinterpret_cast<ovj_Scalar>(memory);
    return true;
}

} // namespace

bool ovj_Available() {
    return true;
}

bool ovj_Generate(const ovp_Program& p, double halfPi, ovj_Code& out) {
    Environment env = Environment::host();
    CodeHolder code;
    if (code.init(env) != kErrorOk) return false;
    x86::Compiler cc(&code);
    FuncNode* fn = cc.addFunc(FuncSignatureT<double, double, ovc::Flags*>());
    if (fn == nullptr) return false;
    xj_Emitter e{cc,
                 p,
                 halfPi,
                 cc.newXmmSd("x"),
                 cc.newIntPtr("flags"),
                 cc.newXmmSd("holder"),
                 std::vector<x86::Xmm>(static_cast<std::size_t>(p.rows))};
    fn->setArg(0, e.x);
    fn->setArg(1, e.flags);
    e.Body();
    if (cc.endFunc() != kErrorOk || cc.finalize() != kErrorOk) return false;
    return xj_Place(code, out);
}

void ovj_Release(ovj_Code& code) {
    if (code.memory != nullptr) munmap(code.memory, code.bytes);
    code = {};
}
