// A strict reader for the JSON that the plotting server writes: it parses a document
// into values and refuses anything that RFC 8259 does not allow.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0; // a number beyond the doubles' range reads as +-inf
    std::string string;  // UTF-8, escapes resolved
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    bool is(Kind k) const { return kind == k; }
    // The member name of an object; a null value when it is missing or this is no object.
    const JsonValue& operator[](const std::string& name) const;
    bool has(const std::string& name) const;
};

// The document's value, or nullptr with the reason in error: a syntax error, a repeated
// member name, a control character or invalid UTF-8 in a string, a lone surrogate escape,
// anything after the value.
std::unique_ptr<JsonValue> ParseJson(const std::string& text, std::string& error);
