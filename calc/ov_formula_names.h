// The reading of common names: what people type (sqrt(x), exp(x), abs(x), pi, asin x,
// log10(x), pow(x, 2), x**2, x², 2·x, 1e3) rewritten into the system's own syntax before
// the translator's twelve stages, with a map from every character of the rewritten text
// back to what was typed, so that a refusal points at the typed text. The fronts
// (orvida::Formula, the Python package, ov_plot and its page) read names by default; the
// translator, the console and TranslateString never do. docs/syntax.md lists every name.
//
// Everything here is a pure function of its arguments: no state, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ov_api.h"

#include "notation/ov_kora.h"

namespace orvida {
OV_API_BEGIN

// Bytes of a typed text of kStrMaxLen characters in UTF-8 (at most four bytes each).
inline constexpr int kTypedMaxBytes = 4 * kStrMaxLen;

struct NameOptions {
    bool strict = false; // the system's syntax alone: nothing is rewritten
    // The typed text is UTF-8 and the system is to read it in code page 437, one byte per
    // character, as the console and ov_plot do: characters that stay are converted as
    // plat::utf8_to_cp437 converts them, and places count characters of the typed text.
    // Otherwise places count bytes and the bytes that stay pass unchanged.
    bool cp437 = false;
};

// A name that the reading found but left as typed, so that a refusal can say why.
enum class UnreadName : int8_t {
    none,
    bracket,  // sqrt, exp, abs, log10 without a bracket after it (sqrt x)
    pow,      // pow( without a comma at its own level
    embedded, // a name inside a longer word (xpi, sinpi)
};

// The typed text as the translator is to read it.
struct NameReading {
    // 0, or kErrLength: the typed text holds more than kStrMaxLen characters (where is
    // the first character beyond them), or its reading grew beyond kStrMaxLen characters
    // (where is the typed piece whose reading first did not fit).
    int16_t code = 0;
    ov_text_span where{-1, 0};
    // The read text, zero-terminated, and for each of its characters the place in the
    // typed text that it stands for (a replaced name's whole name).
    std::array<char, kStrSize> text{};
    std::array<ov_text_span, kStrSize> from{};
    int16_t size = 0;       // characters of text
    int16_t typedSize = 0;  // places of the typed text (bytes, or characters with cp437)
    bool cp437 = false;     // places count characters
    bool rewritten = false; // some name or character was read into the system's syntax
    UnreadName unread = UnreadName::none;
    ov_text_span unreadAt{-1, 0}; // the first name left as typed
};

// The reading of typed (cut at kTypedMaxBytes bytes; a zero byte ends it).
NameReading ReadNames(std::string_view typed, NameOptions options = {});

// A span of the read text (start -1: no place) as a place in the typed text: from the
// start of its first character's place to the end of its last one's; a span at the end of
// the read text lies at the end of the typed text.
ov_text_span TypedPlace(const NameReading& reading, ov_text_span read);

// What to write instead, for a refusal of the read text: the system's code, its place in
// the typed text, and the parameter the refusal names (kErrUnsetParameter; 0 otherwise).
// Empty when nothing the user typed calls for a hint. The texts are constants.
std::string_view NameHint(std::string_view typed, const NameReading& reading, int16_t code,
                          ov_text_span place, char parameter);

// A note for a formula the system accepted, where it may not mean what the user meant:
// log (base 10 in the system) or the parameter e (used: the formula has parameter e).
// Empty otherwise; a constant.
std::string_view NameNote(std::string_view typed, bool usesE);

OV_API_END
} // namespace orvida
