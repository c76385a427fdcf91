/*
 * Appends JSON text to one string as calls arrive, so calls must follow document order. Each value
 * first passes through Separate, which decides on a comma from a stack with one flag per open
 * container. Key writes its name as a string and then suppresses the comma for the value that
 * follows it. Nesting isn't checked: each Begin needs its matching End.
 */
#include "plot/ov_plot_json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/ov_screen.h"

namespace ovplot {

// After a key, the value takes no comma and only clears the mark. For [1,2] the flag is false at 1
// and true at 2, so one comma appears.
void JsonWriter::Separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) out_.push_back(',');
    filled_.back() = true;
}

JsonWriter& JsonWriter::BeginObject() {
    // This must run before the push, since the comma belongs to the enclosing container.
    Separate();
    out_.push_back('{');
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_.push_back('}');
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_.push_back('[');
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_.push_back(']');
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    String(name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view cp437) {
    Separate();
    out_.push_back('"');
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : cp437) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                out_ += "\\u00";
                out_.push_back(kHex[u >> 4]);
                out_.push_back(kHex[u & 15]);
            } else if (u >= 0x80) {
                char seq[3];
                out_.append(seq, plat::cp437_to_utf8(u, seq));
            } else {
                out_.push_back(c);
            }
        }
    }
    out_.push_back('"');
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    // Null calls Separate itself, so calling it earlier as well would put a stray comma before
    // null.
    if (std::isnan(value)) return Null();
    Separate();
    if (std::isinf(value)) {
        out_ += value > 0 ? "1e999" : "-1e999";
        return *this;
    }
    char text[32]; // the shortest round trip of a double takes at most 24
    // to_chars writes no terminating zero, so the text's length comes from end.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec == std::errc())
        out_.append(text, end);
    else
        out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}

} // namespace ovplot
