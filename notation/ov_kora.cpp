// The translation pipeline and the character classes.
#include "notation/ov_kora.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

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

// The tables a stage may read and write.
struct ts_Tables {
    double* zahl;
    const double* konst;
};

using ts_Run = int16_t (*)(char* out, const char* in, const ts_Tables& tables, kora::Trace& t);

// A stage that writes the next form, and a test, which only reads the form in hand.
template <int16_t (*kStage)(char*, const char*, kora::Trace&)>
int16_t ts_Write(char* out, const char* in, const ts_Tables&, kora::Trace& t) {
    return kStage(out, in, t);
}
template <int16_t (*kStage)(const char*, kora::Trace&)>
int16_t ts_Test(char*, const char* in, const ts_Tables&, kora::Trace& t) {
    return kStage(in, t);
}

struct ts_Stage {
    const char* name; // the stage function's, as ov_StageName gives it
    ts_Run run;
    bool writes; // it writes the next form; else it tests the form in hand
};

// The twelve stages in pipeline order; a stage's number is its place, from 1. The stages
// that cannot fail by their own rules still stop when their output would not fit.
constexpr ts_Stage kStages[] = {
    {"TranslateStr", ts_Write<kora::TranslateStr>, true},
    {"TestSyntax", ts_Test<kora::TestSyntax>, false},
    {"TranslateLog", ts_Write<kora::TranslateLog>, true},
    {"TranslateNumber",
     [](char* out, const char* in, const ts_Tables& tables, kora::Trace& t) {
         return kora::TranslateNumber(out, in, tables.zahl, tables.konst, t);
     },
     true},
    {"Translate10Exp",
     [](char* out, const char* in, const ts_Tables& tables, kora::Trace& t) {
         return kora::Translate10Exp(out, in, tables.zahl, t);
     },
     true},
    {"TranslateParameter",
     [](char* out, const char* in, const ts_Tables&, kora::Trace& t) -> int16_t {
         // Its 1 only says that it wrote a parameter.
         const int16_t r = kora::TranslateParameter(out, in, t);
         return r == 1 ? 0 : r;
     },
     true},
    {"TranslateNegX", ts_Write<kora::TranslateNegX>, true},
    {"TranslateAddMul", ts_Write<kora::TranslateAddMul>, true},
    {"TranslateFunction", ts_Write<kora::TranslateFunction>, true},
    {"TranslatePow", ts_Write<kora::TranslatePow>, true},
    {"TranslateMulDiv", ts_Write<kora::TranslateMulDiv>, true},
    {"TestStr", ts_Test<kora::TestStr>, false},
};
constexpr int16_t kStageCount = static_cast<int16_t>(std::size(kStages));

// The number of the last stage that writes: it writes the notation itself.
constexpr int16_t ts_LastWriting() {
    int16_t last = 0;
    for (int16_t n = 1; n <= kStageCount; ++n)
        if (kStages[n - 1].writes) last = n;
    return last;
}

// The code of the first failing stage, 0 when all pass. The forms alternate between two
// work buffers, each cleared once the next form is written from it.
int16_t ts_Pipeline(char* StrZiel, const char* StrQuell, const ts_Tables& tables, ts_Track& k) {
    char A[kStrSize];
    char B[kStrSize];
    ts_ClearStr(A, kStrSize);
    ts_ClearStr(B, kStrSize);
    kora::Trace t;
    const char* form = StrQuell;
    char* held = nullptr; // the work buffer that holds form; none for the typed text
    char* next = A;
    for (int16_t n = 1; n <= kStageCount; ++n) {
        const ts_Stage& stage = kStages[n - 1];
        char* out = !stage.writes ? nullptr : n == ts_LastWriting() ? StrZiel : next;
        if (!k.took(n, stage.run(out, form, tables, t), t, out)) return k.code();
        if (out == nullptr) continue;
        if (held != nullptr) ts_ClearStr(held, kStrSize);
        next = held != nullptr ? held : B;
        held = out;
        form = out;
    }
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
    const int16_t r = ts_Pipeline(notation, StrQuell, {zahl, ArrayConst}, k);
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
    return stage >= 1 && stage <= kStageCount ? kStages[stage - 1].name : "";
}

int16_t TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst, int16_t bShowError) {
    const int16_t r = ov_TranslateString(StrZiel, StrQuell, ArrayZahl, ArrayConst);
    if (r == 0) return 0;
    if (bShowError) StrError(r);
    return 1;
}
