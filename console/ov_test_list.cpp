// The structure listing: a title block and one row per record, every line ended by
// "\n\r" as the printer expects it.
#include <cstdio>

#include "console/ov_test_vello.h"

namespace {

constexpr const char* kLineEnd = "\n\r";

// Room for every name of the tables and for any 16-bit code as %04d.
using CodeBuf = char[10];

// The only writer of buf: the name of the code, or the code itself for one without.
void CodeText(CodeBuf& buf, const char* name, int16_t code) {
    if (name != nullptr)
        std::snprintf(buf, sizeof buf, "%s", name);
    else
        std::snprintf(buf, sizeof buf, "%04d", code);
}

} // namespace

void PrintStr(plat::TextStream Stream, const char* String) {
    Stream.printf("Vello/1      %s%s", kCredit, kLineEnd);
    Stream.printf("Function: %-60.60s%s", String, kLineEnd);
}

void PrintTitle(plat::TextStream Stream, const char* String1, const char* String2) {
    PrintStr(Stream, String1);
    Stream.printf("Kora/1: %-60.60s%s", String2, kLineEnd);
    Stream.printf("number  to    prio  op    of      xf  pf  zf  value         %s", kLineEnd);
    Stream.printf("------------------------------------------------------------");
    Stream.printf("%s", kLineEnd);
}

void PrintVar(plat::TextStream Stream, int16_t Number) {
    if (Number < 0 || Number >= kVarSize) return;
    const Vello_data& r = var[Number];
    CodeBuf buf;
    if (r.number == -1)
        Stream.printf("   EOT  ");
    else
        Stream.printf("  %04d  ", r.number);
    Stream.printf("%04d  ", r.to);
    Stream.printf("%04d  ", r.prio);
    CodeText(buf, OpName(r.op), r.op);
    Stream.printf("%-4.4s  ", buf);
    CodeText(buf, FunctionName(r.of), r.of);
    Stream.printf("%-6.6s  ", buf);
    Stream.printf("%02d  ", r.xf);
    Stream.printf("%02d  ", r.pf);
    Stream.printf("%02d  ", r.zf);
    Stream.printf("%e  ", r.value);
    Stream.printf("%s", kLineEnd);
}
