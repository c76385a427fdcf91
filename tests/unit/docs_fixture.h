// The road of a page's example through the system, as the console takes it.
#pragma once

#include <algorithm>
#include <string>

#include "platform/ov_input.h"
#include "tests/support/kora_run.h"
#include "tests/unit/vello_fixture.h"

class DocsFixture : public VelloTest {
  protected:
    // The first code on the way of a typed formula (UTF-8, as on the page): translate,
    // build, sort, set the parameters, optimise. A notation starts at the build; with
    // bHeapGone the build finds the heap exhausted.
    int16_t FirstCode(const std::string& input, bool bNotation = false, bool bHeapGone = false) {
        std::string notation = input;
        if (!bNotation) {
            const KoraRun run = RunStages(plat::utf8_to_cp437(input).c_str());
            if (run.failed_stage >= 0) return run.code;
            std::copy(std::begin(run.zahl), std::end(run.zahl), zahl.begin());
            notation = run.out[kTranslateMulDiv];
        }
        {
            FailAllocation heap(bHeapGone ? 1 : 0);
            if (int16_t r = Build(notation.c_str())) return r;
        }
        if (int16_t r = SortStruct(var.data())) return r;
        GetParameter(var.data(), parameter.data());
        SetParameter(var.data(), parameter.data());
        int16_t r = 0;
        CaptureOutput([&] { r = Optimize(); }); // folding constants may report math errors
        return r;
    }

    // Built, sorted, with the parameters set and, if asked, optimised.
    bool ReadyTyped(const std::string& typed, bool optimise) {
        return Ready(plat::utf8_to_cp437(typed), optimise);
    }
};
