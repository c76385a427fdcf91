// The translation pipeline and the character classes.
#include "notation/ov_kora.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "notation/ov_kora_stage.h"

namespace {

struct CharClass {
    int16_t op;     // OPofChar
    int16_t nx;     // nx_OPofChar
    int16_t pow;    // pow_OPofChar
    int16_t muldiv; // muldiv_OPofChar
    int16_t digit;  // IsCharDigit
};

constexpr std::array<CharClass, 256> make_classes() {
    std::array<CharClass, 256> t{};
    for (auto& e : t)
        e = {0, -1, 10, 10, 0};
    for (int c = '0'; c <= '9'; ++c)
        t[c].digit = 1;
    t['.'].digit = 1;
    t['*'] = {2, 2, 2, 10, 0};
    t['/'] = {3, 3, 3, 10, 0};
    t['^'] = {5, 5, 10, 10, 0};
    t['+'] = {0, 0, 0, 0, 0};
    // The last letters of the function names: a sign after them is no operator.
    for (int c : {'g', 'n', 's', 't'})
        t[c] = {10, 10, 10, 10, 0};
    return t;
}

constexpr std::array<CharClass, 256> kClass = make_classes();

const CharClass& class_of(int16_t c) {
    return kClass[static_cast<uint8_t>(c & 0xFF)];
}

} // namespace

int16_t OPofChar(int16_t c) {
    return class_of(c).op;
}
int16_t nx_OPofChar(int16_t c) {
    return class_of(c).nx;
}
int16_t pow_OPofChar(int16_t c) {
    return class_of(c).pow;
}
int16_t muldiv_OPofChar(int16_t c) {
    return class_of(c).muldiv;
}
int16_t IsCharDigit(int16_t c) {
    return class_of(c).digit;
}

int16_t ts_ClearStr(char* buffer, int16_t count) {
    if (count > 0) std::memset(buffer, 0, static_cast<std::size_t>(count));
    return count;
}

namespace {

constexpr const char* kStageNames[] = {
    "",
    "TranslateStr",
    "TestSyntax",
    "TranslateLog",
    "TranslateNumber",
    "Translate10Exp",
    "TranslateParameter",
    "TranslateNegX",
    "TranslateAddMul",
    "TranslateFunction",
    "TranslatePow",
    "TranslateMulDiv",
    "TestStr",
};
constexpr int16_t kStageCount = 12;

// Where every character of the form in hand came from in the typed text, and what the
// first failing stage reported. The typed text is the first stage's source.
class ts_Track {
  public:
    ts_Track() {
        for (int i = 0; i < kStrSize; ++i)
            at_[i] = static_cast<int16_t>(i);
    }

    // A stage's result: false when it failed, whose code and place are then kept; else
    // the map follows to the stage's output, when it wrote one.
    bool took(int16_t stage, int16_t r, const kora::Trace& t, const char* out = nullptr) {
        if (r != 0) return failed(stage, r, t.where);
        if (out) follow(t, out);
        return true;
    }

    bool failed(int16_t stage, int16_t r, kora::Span where) {
        stage_ = stage;
        code_ = r;
        where_ = typed(where);
        return false;
    }

    int16_t code() const { return code_; }

    void tell(ov_translate_info& info) const {
        info.stage = stage_;
        info.where = where_;
        for (int i = 0; i < kStrSize; ++i)
            info.origin[i] = code_ == 0 ? at_[i] : static_cast<int16_t>(-1);
    }

  private:
    void follow(const kora::Trace& t, const char* out) {
        std::array<int16_t, kStrSize> next;
        next.fill(-1);
        const int n = static_cast<int>(strnlen(out, kStrMaxLen));
        for (int j = 0; j < n; ++j) {
            const int from = t.origin[j];
            if (from >= 0 && from < kStrSize) next[j] = at_[from];
        }
        at_ = next;
    }

    // A span of the source of the stage in hand, in the typed text: from the first to
    // the last typed character that its characters came from.
    ov_text_span typed(kora::Span s) const {
        int lo = kStrSize;
        int hi = -1;
        for (int k = std::max(s.start, 0); k < s.start + s.length && k < kStrSize; ++k) {
            if (at_[k] < 0) continue;
            lo = std::min<int>(lo, at_[k]);
            hi = std::max<int>(hi, at_[k]);
        }
        if (hi < 0) return {-1, 0};
        return {static_cast<int16_t>(lo), static_cast<int16_t>(hi - lo + 1)};
    }

    std::array<int16_t, kStrSize> at_;
    int16_t stage_ = 0;
    int16_t code_ = 0;
    ov_text_span where_ = {-1, 0};
};

// TranslateParameter's 1 only says that it wrote a parameter.
int16_t ts_ParameterResult(int16_t r) {
    return r == 1 ? 0 : r;
}

// The code of the first failing stage, 0 when all pass; the stages that cannot fail by
// their own rules still stop when their output would not fit.
int16_t ts_Pipeline(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                    const double* ArrayConst, ts_Track& k) {
    char A[kStrSize];
    char B[kStrSize];
    ts_ClearStr(A, kStrSize);
    ts_ClearStr(B, kStrSize);
    kora::Trace t;

    if (!k.took(1, kora::TranslateStr(A, StrQuell, t), t, A)) return k.code();
    if (!k.took(2, kora::TestSyntax(A, t), t)) return k.code();
    if (!k.took(3, kora::TranslateLog(B, A, t), t, B)) return k.code();
    ts_ClearStr(A, kStrSize);
    if (!k.took(4, kora::TranslateNumber(A, B, ArrayZahl, ArrayConst, t), t, A)) return k.code();
    ts_ClearStr(B, kStrSize);
    if (!k.took(5, kora::Translate10Exp(B, A, ArrayZahl, t), t, B)) return k.code();
    ts_ClearStr(A, kStrSize);
    if (!k.took(6, ts_ParameterResult(kora::TranslateParameter(A, B, t)), t, A)) return k.code();
    ts_ClearStr(B, kStrSize);
    if (!k.took(7, kora::TranslateNegX(B, A, t), t, B)) return k.code();
    ts_ClearStr(A, kStrSize);
    if (!k.took(8, kora::TranslateAddMul(A, B, t), t, A)) return k.code();
    ts_ClearStr(B, kStrSize);
    if (!k.took(9, kora::TranslateFunction(B, A, t), t, B)) return k.code();
    ts_ClearStr(A, kStrSize);
    if (!k.took(10, kora::TranslatePow(A, B, t), t, A)) return k.code();
    ts_ClearStr(B, kStrSize);
    if (!k.took(11, kora::TranslateMulDiv(StrZiel, A, t), t, StrZiel)) return k.code();
    ts_ClearStr(A, kStrSize);
    if (!k.took(12, kora::TestStr(StrZiel, t), t)) return k.code();
    return 0;
}

int16_t ts_Translate(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                     const double* ArrayConst, ts_Track& k) {
    // A text that fills its whole 256-byte buffer holds more than a buffer can: refuse
    // it rather than translate only its first 255 characters. The first character
    // beyond them is the one that does not fit.
    if (strnlen(StrQuell, kStrSize) > kStrMaxLen) {
        k.failed(1, kErrLength, {kStrMaxLen, 1});
        return kErrLength;
    }
    // Notation and numbers go into scratch tables that replace the caller's only on
    // success: after a failure the last good notation still has its own numbers.
    char notation[kStrSize] = {};
    double zahl[kZahlSize];
    std::memcpy(zahl, ArrayZahl, sizeof zahl);
    const int16_t r = ts_Pipeline(notation, StrQuell, zahl, ArrayConst, k);
    if (r != 0) return r;
    std::memcpy(StrZiel, notation, kStrSize);
    std::memcpy(ArrayZahl, zahl, sizeof zahl);
    return 0;
}

} // namespace

int16_t ov_TranslateStringAt(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                             const double* ArrayConst, ov_translate_info* info) {
    ts_Track k;
    const int16_t r = ts_Translate(StrZiel, StrQuell, ArrayZahl, ArrayConst, k);
    if (info) k.tell(*info);
    return r;
}

int16_t ov_TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                           const double* ArrayConst) {
    return ov_TranslateStringAt(StrZiel, StrQuell, ArrayZahl, ArrayConst, nullptr);
}

const char* ov_StageName(int16_t stage) {
    return stage >= 1 && stage <= kStageCount ? kStageNames[stage] : kStageNames[0];
}

int16_t TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst, int16_t bShowError) {
    const int16_t r = ov_TranslateString(StrZiel, StrQuell, ArrayZahl, ArrayConst);
    if (r == 0) return 0;
    if (bShowError) StrError(r);
    return 1;
}
