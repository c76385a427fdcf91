// The one-call compile of a notation into an evaluable structure, and the clearing
// operations that go with it.
#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"

namespace {

// The user's value of every parameter the structure uses, a to f in this order.
void stf_AskParameters(Vello_data* Struktur, parameter_data* ArrayParameter) {
    GetParameter(Struktur, ArrayParameter);
    plat::scr_printf("\n");
    for (int k = 0; k < kParameterCount; ++k) {
        if (ArrayParameter[k].flag != 1) continue;
        plat::scr_printf("Parameter #%d: ", k);
        plat::in_read_double(ArrayParameter[k].value);
    }
    SetParameter(Struktur, ArrayParameter);
}

int16_t stf_Failed(int16_t code) {
    StrError(code);
    return 1;
}

} // namespace

int16_t StrToFunction(Vello_data* Struktur, int16_t Anzahl, const char* String, double* Zahlen,
                      const double* Konstanten, parameter_data* ArrayParameter) {
    stf_ClearStruct(Struktur, Anzahl);
    if (int16_t r = StrToStruct(Struktur, Anzahl, String, Zahlen)) return stf_Failed(r);
    stf_AskParameters(Struktur, ArrayParameter);
    if (int16_t r = SortStruct(Struktur)) return stf_Failed(r);
    if (bOptimization == 0) return 0;
    if (int16_t r = OptimizeStruct(Struktur, Anzahl, Konstanten)) return stf_Failed(r);
    return 0;
}

void stf_ClearStruct(Vello_data* Struktur, int16_t Anzahl) {
    for (int16_t i = 0; i < Anzahl; ++i)
        Struktur[i] = Vello_data{};
}

void ov_ClearZFStruct(Vello_data* Struktur) {
    Vello_data* k = Struktur;
    for (; k->number != -1; ++k)
        if (k->zf != 0) k->value = 0.0;
    k->value = 0.0;
}
