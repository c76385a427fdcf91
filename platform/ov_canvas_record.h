// A canvas that keeps the list of calls, for tests and for the plotting program's raw
// polyline output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ov_api.h"

#include "platform/ov_graphics.h"

namespace plat {
OV_API_BEGIN

struct PenCall {
    enum class Kind : uint8_t { moveto, lineto };
    Kind kind;
    int16_t x;
    int16_t y;

    friend bool operator==(const PenCall&, const PenCall&) = default;
};

class RecordingCanvas : public Canvas {
  public:
    // Room for capacity calls is taken at once, so that recording them allocates nothing.
    explicit RecordingCanvas(std::size_t capacity = 0) { calls_.reserve(capacity); }

    void moveto(int16_t x, int16_t y) override { calls_.push_back({PenCall::Kind::moveto, x, y}); }
    void lineto(int16_t x, int16_t y) override { calls_.push_back({PenCall::Kind::lineto, x, y}); }

    const std::vector<PenCall>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

  private:
    std::vector<PenCall> calls_;
};

// One line per call: "moveto X Y" or "lineto X Y".
void write_calls(std::FILE* out, const std::vector<PenCall>& calls);

OV_API_END
} // namespace plat
