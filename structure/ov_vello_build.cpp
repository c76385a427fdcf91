// The builder: a canonical notation string becomes the records of the structure, each
// group record before its members, followed by the end marker.
#include <cstring>

#include "notation/ov_kora.h"
#include "notation/ov_kora_text.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_internal.h"
#include "structure/ov_vello_trace.h"

using kora::Source;
using vello::Origins;
using vello::ScratchTable;

int16_t SetStruct(Vello_data* Struktur, int16_t number, int16_t to, int16_t prio, int16_t op,
                  int16_t of, int16_t xf, int16_t pf, int16_t zf, double value) {
    Struktur[number] = {number, to, prio, op, of, xf, pf, zf, value};
    return static_cast<int16_t>(number + 1);
}

namespace {

struct sts_State {
    Vello_data* Struktur;
    int16_t Anzahl;
    const double* Zahlen;
    ScratchTable<int16_t>& target; // by depth: the group record that opened the level
    ScratchTable<int16_t>& op;     // by depth: the op of the record being written
    Origins& origin;
    int at = -1;    // where the token in hand begins in the notation
    int d = 0;      // depth
    int n = 0;      // index of the next record
    int amount = 0; // depth of the last [
};

// Writes the next record at depth d, joined by the character prev before its token.
int16_t sts_Record(sts_State& s, int prev, int of, int xf, int pf, int zf, double value) {
    if (s.n + 1 >= s.Anzahl) return kErrRecords; // the end marker needs its place too
    s.op.set(s.d, OPofChar(static_cast<int16_t>(prev)));
    s.origin.set(s.n, s.at);
    s.n = SetStruct(s.Struktur, static_cast<int16_t>(s.n), s.target.get(s.d, -1),
                    static_cast<int16_t>(s.d), s.op.get(s.d), static_cast<int16_t>(of),
                    static_cast<int16_t>(xf), static_cast<int16_t>(pf), static_cast<int16_t>(zf),
                    value);
    return 0;
}

// A group record; its members will stand on level d + 1.
int16_t sts_Group(sts_State& s, int prev, int of) {
    if (s.d + 1 >= s.Anzahl) return kErrRecords;
    s.target.set(s.d + 1, static_cast<int16_t>(s.n));
    return sts_Record(s, prev, of, 0, 0, 1, 0.0);
}

// A group record whose level is opened at once.
int16_t sts_Open(sts_State& s, int prev, int of) {
    if (const int16_t r = sts_Group(s, prev, of)) return r;
    ++s.d;
    return 0;
}

int16_t sts_Close(sts_State& s) {
    if (s.d == 0) return kErrClosing;
    --s.d;
    return 0;
}

// The operand token at i (z with three digits, x, p with two digits) with function of;
// i moves behind it.
int16_t sts_Operand(sts_State& s, const Source& t, int& i, int prev, int of) {
    switch (t[i]) {
    case 'z': {
        const int slot = t.digits(i + 1, 3);
        if (slot < 0 || slot >= kZahlSize) return kErrNumberRef;
        i += 4;
        return sts_Record(s, prev, of, 0, 0, 0, s.Zahlen[slot]);
    }
    case 'x': ++i; return sts_Record(s, prev, of, 1, 0, 0, 0.0);
    case 'p': {
        const int p = t.digits(i + 1, 2);
        if (p < 1 || p > kParameterCount) return kErrParamRef;
        i += 3;
        return sts_Record(s, prev, of, 0, p, 0, 0.0);
    }
    default: return kErrFunction;
    }
}

bool sts_IsArgument(int c) {
    return c == 'z' || c == 'x' || c == 'p' || c == 's' || c == '^';
}

// A function code at i (s with two digits) and what it applies to; i moves behind it.
int16_t sts_Function(sts_State& s, const Source& t, int& i) {
    const int prev = t[i - 1];
    const int f = t.digits(i + 1, 2);
    const int next = t[i + 3];
    if (f < 0 || !sts_IsArgument(next)) return kErrFunction;
    i += 3;
    switch (next) {
    case 's':
        // The argument marker and the ( behind it; the matching ) closes the level.
        // Without the ( the level would close at the wrong ), so that is refused.
        if (t[i + 1] != '(') return kErrFunction;
        i += 2;
        return sts_Open(s, prev, f);
    case '^':
        // No level is opened; the ^ is read next, so the operand behind it is the power.
        return sts_Group(s, prev, f);
    default: return sts_Operand(s, t, i, prev, f);
    }
}

int16_t sts_Scan(sts_State& s, const Source& t) {
    // The character before the first one reads as 0, as behind a leading zero.
    for (int i = 0; i < t.size();) {
        const int c = t[i];
        int16_t r = 0;
        s.at = i; // a function's operand is its record too, so it points at the s
        switch (c) {
        case 'z':
        case 'x':
        case 'p': r = sts_Operand(s, t, i, t[i - 1], kOfStd); break;
        case 's': r = sts_Function(s, t, i); break;
        case '(':
            r = sts_Open(s, t[i - 1], kOfStd);
            ++i;
            break;
        case '[':
            r = sts_Open(s, t[i - 1], kOfAmount);
            s.amount = s.d;
            ++i;
            break;
        case ')':
            r = sts_Close(s);
            ++i;
            break;
        case ']':
            // Only the last [ is remembered: a nested amount fails at the outer ].
            r = s.d != s.amount ? kErrAmount : sts_Close(s);
            ++i;
            break;
        default: ++i; // an operator: it only joins the next token
        }
        if (r) return r;
    }
    return 0;
}

// The end marker, the top level's target, and every group's first member added to the
// group's empty accumulator.
void sts_Finish(sts_State& s) {
    Vello_data* rec = s.Struktur;
    const int n = s.n;
    rec[0].op = kOpAdd;
    SetStruct(rec, static_cast<int16_t>(n), 0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0);
    rec[n].number = -1;
    s.origin.set(n, -1);
    for (int i = 0; i < n; ++i) {
        if (rec[i].to == -1) rec[i].to = static_cast<int16_t>(n);
        if (rec[i].zf != 1) continue;
        // A function group before a power on its own depth (s..^) keeps that power.
        const bool bPowerOfFunction =
            rec[i].of != kOfStd && rec[i + 1].op == kOpPow && rec[i + 1].prio == rec[i].prio;
        if (!bPowerOfFunction) rec[i + 1].op = kOpAdd;
    }
}

} // namespace

int16_t vello::StrToStruct(Vello_data* Struktur, int16_t Anzahl, const char* String,
                           const double* Zahlen, Origins& origin) {
    if (Anzahl < 1) return kErrRecords;
    ScratchTable<int16_t> target(Anzahl);
    ScratchTable<int16_t> op(Anzahl);
    if (!target.ok() || !op.ok()) return kErrMemory;
    target.fill(-1);
    op.fill(kOpAdd);

    if (strnlen(String, kStrSize) > kStrMaxLen) return kErrLength;
    const Source text(String);

    sts_State s{Struktur, Anzahl, Zahlen, target, op, origin};
    if (const int16_t r = sts_Scan(s, text)) return r;
    // A bracket still open at the end (a typed [, as in |x[) is no formula.
    if (s.d != 0) return kErrUnclosed;
    sts_Finish(s);
    return 0;
}

int16_t StrToStruct(Vello_data* Struktur, int16_t Anzahl, const char* String,
                    const double* Zahlen) {
    Origins none;
    return vello::StrToStruct(Struktur, Anzahl, String, Zahlen, none);
}
