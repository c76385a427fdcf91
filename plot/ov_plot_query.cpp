/*
 * Reads the query string of a plot or an evaluation request into a typed structure, or gives a
 * one-sentence reason for refusing it. The query is first split and decoded into one optional text
 * per known field; then a reader for each kind of value checks its field and converts it. Both
 * entry points chain these steps so that the first failure stops the rest and its reason is the
 * one reported. They fill a local object and move it to the caller's only at the end, so a refused
 * query leaves the caller's object as it was.
 */
#include "plot/ov_plot_query.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/ov_input.h"

namespace ovplot {
namespace {

// The values index kNames and qp_Values, so their order must match the names below. pa to pf must
// stay adjacent, because qp_Parameters counts up from pa; count stays last, as it gives the arrays
// their size.
enum class qp_Field {
    f,
    x0,
    x1,
    y0,
    y1,
    w,
    h,
    derive,
    ext,
    x,
    pa,
    pb,
    pc,
    pd,
    pe,
    pf,
    strict,
    count
};

constexpr std::array<std::string_view, static_cast<std::size_t>(qp_Field::count)> kNames = {
    "f", "x0", "x1", "y0", "y1", "w",  "h",  "derive", "ext",
    "x", "pa", "pb", "pc", "pd", "pe", "pf", "strict"};

// The decoded value of each field the query gave.
using qp_Values = std::array<std::optional<std::string>, static_cast<std::size_t>(qp_Field::count)>;

// Stores the reason and returns false, so that a reader can refuse in a single return statement.
bool qp_Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

int qp_Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes and '+' for a blank; false on a '%' without two hex digits.
bool qp_Decode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A digit beyond the end counts as invalid, so "%4" at the end of a text is refused.
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign.
            const int hi = i + 1 < text.size() ? qp_Hex(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? qp_Hex(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

// Splits the query and keeps the fields it names; the order of fields does not matter.
bool qp_Split(std::string_view query, qp_Values& values, std::string& why) {
    // The limit applies to the raw query, before escapes are decoded.
    if (query.size() > kQueryMaxLength)
        return qp_Refuse(why,
                         "the query is longer than " + std::to_string(kQueryMaxLength) + " bytes");
    std::string name;
    std::string value;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        // Splitting comes before decoding, so an escaped '&' or '=' (%26, %3D) stays part of its
        // name or value. Without an '&', substr takes the whole rest.
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pairs, as in "a=1&&b=2" or after a final '&', are skipped.
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        // A pair without '=' is a name with an empty value. Later '=' signs belong to the value,
        // as only the first one splits.
        if (!qp_Decode(pair.substr(0, eq), name) ||
            !qp_Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                       value))
            return qp_Refuse(why, "the query holds a '%' that is not followed by two hex digits");
        for (std::size_t k = 0; k < kNames.size(); ++k) {
            // A name that matches no field is passed over without an error, though its escapes
            // must still be valid.
            if (name != kNames[k]) continue;
            // A field given with an empty value counts as given, so "x=&x=1" is refused too.
            if (values[k])
                return qp_Refuse(why, "the field '" + name + "' is given more than once");
            values[k] = value;
        }
    }
    return true;
}

const std::optional<std::string>& qp_Get(const qp_Values& values, qp_Field f) {
    return values[static_cast<std::size_t>(f)];
}

std::string qp_Name(qp_Field f) {
    return std::string(kNames[static_cast<std::size_t>(f)]);
}

// Length of the well-formed UTF-8 sequence at the start of s (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0.
std::size_t qp_Utf8Length(std::string_view s) {
    // b(0) needs s not to be empty, which the loop in qp_Formula ensures. The cast makes the
    // comparisons with values from 0x80 up work where char is signed.
    const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII characters.
    // π is cf 80: the first byte gives n = 2 and 0x80 lies within the bounds.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4;
    else
        return 0;
    // Only the second byte has narrower bounds, set by the first: after e0 and f0 they exclude
    // overlong forms, after ed the surrogates from U+D800, after f4 anything beyond U+10FFFF.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xbf) return 0;
    return n;
}

// The formula as UTF-8 text of at most 255 characters without a zero byte, which would end
// it early. It stays UTF-8: the front reads its common names (π, ², ×) first and gives the
// translator the rest in code page 437 (FormulaOptions::cp437).
bool qp_Formula(const qp_Values& values, std::string& out, std::string& why) {
    const std::optional<std::string>& text = qp_Get(values, qp_Field::f);
    if (!text) return qp_Refuse(why, "the query lacks the field 'f', the formula");
    // Characters are counted, not bytes: "x²" takes three bytes but counts as two.
    std::size_t characters = 0;
    for (std::string_view rest = *text; !rest.empty(); ++characters) {
        const std::size_t n = qp_Utf8Length(rest);
        if (n == 0) return qp_Refuse(why, "the formula is not valid UTF-8");
        if (rest[0] == '\0') return qp_Refuse(why, "the formula holds a zero byte");
        rest.remove_prefix(n);
    }
    if (characters > kFormulaMaxLength)
        return qp_Refuse(why, "the formula has " + std::to_string(characters) +
                                  " characters; at most " + std::to_string(kFormulaMaxLength) +
                                  " are allowed");
    out = *text;
    return true;
}

bool qp_Number(const qp_Values& values, qp_Field f, bool required, std::optional<double>& out,
               std::string& why) {
    const std::optional<std::string>& text = qp_Get(values, f);
    // An absent optional field leaves out unset, which is not an error; a field that is present
    // but empty is refused below.
    if (!text) {
        if (required) return qp_Refuse(why, "the query lacks the field '" + qp_Name(f) + "'");
        return true;
    }
    std::string_view digits = *text;
    // from_chars takes no leading plus. One arrives here only when the query wrote it as %2B.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, v);
    if (digits.empty() || ec != std::errc() || ptr != end || !std::isfinite(v))
        return qp_Refuse(why, "the field '" + qp_Name(f) +
                                  "' must be a finite number, such as -6.3 or 1e-3" +
                                  (text->find(' ') != std::string::npos
                                       ? " (a '+' in a query stands for a blank: write %2B)"
                                       : ""));
    out = v;
    return true;
}

bool qp_Required(const qp_Values& values, qp_Field f, double& out, std::string& why) {
    std::optional<double> v;
    if (!qp_Number(values, f, true, v, why)) return false;
    // v holds a value here, because qp_Number with required set succeeds only after storing one.
    out = *v;
    return true;
}

bool qp_Pixels(const qp_Values& values, qp_Field f, int& out, std::string& why) {
    const std::optional<std::string>& text = qp_Get(values, f);
    if (!text) return qp_Refuse(why, "the query lacks the field '" + qp_Name(f) + "'");
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, out);
    // This checks only that the text is a whole number that fits an int; zero or a minus passes,
    // as no range is tested here.
    if (text->empty() || ec != std::errc() || ptr != end)
        return qp_Refuse(why, "the field '" + qp_Name(f) + "' must be a whole number of pixels");
    return true;
}

bool qp_Switch(const qp_Values& values, qp_Field f, bool& out, std::string& why) {
    const std::optional<std::string>& text = qp_Get(values, f);
    // An absent switch leaves out untouched, so the initial value in the query structure stands.
    if (!text) return true;
    if (*text != "0" && *text != "1")
        return qp_Refuse(why, "the field '" + qp_Name(f) + "' must be 0 or 1");
    out = *text == "1";
    return true;
}

bool qp_Parameters(const qp_Values& values, orvida::Formula::Parameters& out, std::string& why) {
    for (int k = 0; k < kParameterCount; ++k) {
        // k runs from pa, so 0 is pa and 5 is pf, and the same k indexes the formula's parameters.
        // One not given stays without a value.
        const auto f = static_cast<qp_Field>(static_cast<int>(qp_Field::pa) + k);
        if (!qp_Number(values, f, false, out[static_cast<std::size_t>(k)], why)) return false;
    }
    return true;
}

} // namespace

bool ParsePlotQuery(std::string_view query, PlotQuery& out, std::string& why) {
    qp_Values values;
    PlotQuery q;
    // w refers to the window inside q, so the readers below fill q directly.
    orvida::PlotWindow& w = q.window;
    if (!qp_Split(query, values, why) || !qp_Formula(values, q.formula, why) ||
        !qp_Required(values, qp_Field::x0, w.x0, why) ||
        !qp_Required(values, qp_Field::x1, w.x1, why) ||
        !qp_Required(values, qp_Field::y0, w.y0, why) ||
        !qp_Required(values, qp_Field::y1, w.y1, why) ||
        !qp_Pixels(values, qp_Field::w, w.width, why) ||
        !qp_Pixels(values, qp_Field::h, w.height, why) ||
        !qp_Switch(values, qp_Field::derive, q.derive, why) ||
        !qp_Switch(values, qp_Field::ext, q.ext, why) ||
        !qp_Switch(values, qp_Field::strict, q.strict, why) ||
        !qp_Parameters(values, q.parameters, why))
        return false;
    // The frame comes last, as it is worked out from the complete window; its refusal also goes to
    // why.
    if (!orvida::MakePlotFrame(w, q.frame, &why)) return false;
    out = std::move(q);
    return true;
}

bool ParseEvalQuery(std::string_view query, EvalQuery& out, std::string& why) {
    qp_Values values;
    EvalQuery q;
    // An evaluation needs the formula and x, with parameters and strict optional. Fields that only
    // a plot uses, such as w or derive, are accepted but not looked at.
    if (!qp_Split(query, values, why) || !qp_Formula(values, q.formula, why) ||
        !qp_Required(values, qp_Field::x, q.x, why) ||
        !qp_Switch(values, qp_Field::strict, q.strict, why) ||
        !qp_Parameters(values, q.parameters, why))
        return false;
    out = std::move(q);
    return true;
}

} // namespace ovplot
