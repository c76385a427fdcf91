// A small JSON writer for the server's replies: objects, arrays and values appended to a
// string, the commas placed by the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovplot {

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the open object.
    JsonWriter& Key(std::string_view name);

    // Text of the libraries (code page 437), written as UTF-8 with every character that
    // JSON does not allow raw escaped.
    JsonWriter& String(std::string_view cp437);
    // The shortest form that reads back as the same double; NaN is null, and +-inf is
    // +-1e999, which a reader takes for the infinity it overflows to.
    JsonWriter& Number(double value);
    JsonWriter& Integer(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    const std::string& text() const { return out_; }
    std::string Take() { return std::move(out_); }

  private:
    void Separate();

    std::string out_;
    // For each open object or array: whether it holds a member yet.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

} // namespace ovplot
