// Sorting into evaluation order, and the six parameters a to f.
#include "structure/ov_vello.h"
#include "structure/ov_vello_internal.h"
#include "structure/ov_vello_trace.h"

using vello::EndMarker;
using vello::Origins;
using vello::ScratchTable;

namespace {

// A record of the copy with its origin, which goes where the record goes.
struct ss_Entry {
    Vello_data record;
    int16_t origin;
};

int ss_MaxPrio(const ScratchTable<ss_Entry>& copy, int e) {
    int maxp = 0;
    for (int l = 0; l < e; ++l)
        if (copy.get(l).record.prio > maxp) maxp = copy.get(l).record.prio;
    return maxp;
}

void ss_Put(Vello_data* Struktur, Origins& origin, int k, const ss_Entry& entry) {
    Struktur[k] = entry.record;
    origin.set(k, entry.origin);
}

} // namespace

int16_t vello::SortStruct(Vello_data* Struktur, Origins& origin) {
    const int e = EndMarker(Struktur);
    ScratchTable<ss_Entry> copy(e + 1);
    ScratchTable<int16_t> map(e + 1); // old index -> new index
    if (!copy.ok() || !map.ok()) return kErrMemory;
    for (int l = 0; l <= e; ++l)
        copy.set(l, {Struktur[l], origin.get(l)});

    // By depth, deepest first; records of one depth keep their order. A record marked
    // for deletion has no depth and is dropped.
    map.fill(-1);
    int k = 0;
    for (int p = ss_MaxPrio(copy, e); p >= 0; --p) {
        for (int l = 0; l < e; ++l) {
            if (copy.get(l).record.prio != p) continue;
            ss_Put(Struktur, origin, k, copy.get(l));
            map.set(l, static_cast<int16_t>(k++));
        }
    }
    const int end = k;
    ss_Put(Struktur, origin, end, copy.get(e));
    map.set(e, static_cast<int16_t>(end));

    // A target that named a dropped record names the end marker, so it stays inside.
    for (int r = 0; r < end; ++r) {
        const int16_t to = map.get(Struktur[r].to, -1);
        Struktur[r].to = static_cast<int16_t>(to >= 0 ? to : end);
        Struktur[r].number = static_cast<int16_t>(r);
    }
    return 0;
}

int16_t SortStruct(Vello_data* Struktur) {
    Origins none;
    return vello::SortStruct(Struktur, none);
}

namespace {

bool par_IsParameter(int16_t pf) {
    return pf >= 1 && pf <= kParameterCount;
}

} // namespace

int16_t GetParameter(Vello_data* Struktur, parameter_data* ArrayParameter) {
    for (int k = 0; k < kParameterCount; ++k)
        ArrayParameter[k].flag = 0;
    int16_t bFound = 0;
    for (const Vello_data* r = Struktur; r->number != -1; ++r) {
        if (!par_IsParameter(r->pf)) continue;
        ArrayParameter[r->pf - 1].flag = 1;
        bFound = 1;
    }
    return bFound;
}

int16_t SetParameter(Vello_data* Struktur, parameter_data* ArrayParameter) {
    int16_t bSet = 0;
    for (Vello_data* r = Struktur; r->number != -1; ++r) {
        if (!par_IsParameter(r->pf)) continue;
        r->value = ArrayParameter[r->pf - 1].value;
        r->pf = 0;
        bSet = 1;
    }
    return bSet;
}
