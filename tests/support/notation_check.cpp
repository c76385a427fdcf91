// The final notation read as tokens; each token may follow only certain others.
#include "tests/support/notation_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The values serve as bit positions in Bit and as indices into kMayFollow and kKindNames, so a new
// or moved kind needs the same change in both tables.
enum Kind : uint8_t {
    kLead,     // the leading sign at position 0
    kOperand,  // z###, x or p0#
    kCode,     // s and two digits: a function code
    kMarker,   // s right after a function code: its argument is the bracket that follows
    kOpen,     // (
    kOpenAbs,  // [
    kClose,    // )
    kCloseAbs, // ]
    kPlus,     // +
    kOperator, // * / ^
};

// Ten kinds take bits 0 to 9; the mask type has room for sixteen.
constexpr uint16_t Bit(Kind k) {
    return static_cast<uint16_t>(1u << k);
}

// Kinds after which a value has yet to come.
constexpr uint16_t kAfterJoin =
    Bit(kLead) | Bit(kOperator) | Bit(kPlus) | Bit(kOpen) | Bit(kOpenAbs);
// Kinds that complete a value; NotationFault also uses them as the only permitted endings.
constexpr uint16_t kAfterItem = Bit(kOperand) | Bit(kClose) | Bit(kCloseAbs);

// For each kind, the kinds that may stand directly before it.
constexpr uint16_t kMayFollow[] = {
    0,                                                    // kLead
    kAfterJoin | Bit(kCode),                              // kOperand
    kAfterJoin,                                           // kCode
    Bit(kCode),                                           // kMarker
    kAfterJoin | Bit(kMarker),                            // kOpen
    kAfterJoin,                                           // kOpenAbs
    kAfterItem,                                           // kClose
    kAfterItem,                                           // kCloseAbs
    kAfterItem | Bit(kLead) | Bit(kOpen) | Bit(kOpenAbs), // kPlus
    kAfterItem,                                           // kOperator
};

constexpr const char* kKindNames[] = {
    "the leading sign",
    "an operand",
    "a function code",
    "an argument marker",
    "(",
    "[",
    ")",
    "]",
    "+",
    "an operator",
};

// Compared as numbers, so code 5 stands in the text as s05.
constexpr int kFunctionCodes[] = {5,  10, 11, 12, 13, 15, 16, 17, 18, 20,
                                  21, 30, 31, 32, 33, 35, 36, 37, 38};
constexpr int kNumberSlots = 64;

bool nc_Digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 at the first character that is no digit. The terminator is one too, so a text that
// ends early is not read past its end.
int nc_Digits(const char* s, int count) {
    int v = 0;
    for (int k = 0; k < count; ++k) {
        if (!nc_Digit(s[k])) return -1;
        v = 10 * v + (s[k] - '0');
    }
    return v;
}

bool nc_IsFunctionCode(int code) {
    for (int c : kFunctionCodes)
        if (c == code) return true;
    return false;
}

// The length moves the scan on only when fault is null, since a fault ends it.
struct Token {
    Kind kind;
    int length;
    const char* fault; // nullptr for a well-formed token
};

Token nc_Reference(const char* s) {
    switch (s[0]) {
    case 'z': {
        // z063 is the last slot accepted; z064 gives 64 and is reported as beyond the table.
        const int slot = nc_Digits(s + 1, 3);
        if (slot < 0) return {kOperand, 1, "z without three digits"};
        if (slot >= kNumberSlots) return {kOperand, 4, "number slot beyond the table"};
        return {kOperand, 4, nullptr};
    }
    case 'p':
        // The tests run left to right and stop at the first mismatch, so s[2] is read only after a
        // '0' in s[1].
        if (s[1] != '0' || s[2] < '1' || s[2] > '6')
            return {kOperand, 1, "p without 0 and a digit 1 to 6"};
        return {kOperand, 3, nullptr};
    default: { // s
        const int code = nc_Digits(s + 1, 2);
        if (code < 0) return {kCode, 1, "s without two digits"};
        if (!nc_IsFunctionCode(code)) return {kCode, 3, "unknown function code"};
        return {kCode, 3, nullptr};
    }
    }
}

// The kind before is needed because s has two meanings: in +s10s(x) the first s starts a function
// code, the second, right after that code, is the marker.
Token nc_Next(const char* s, Kind before) {
    switch (s[0]) {
    case 'x': return {kOperand, 1, nullptr};
    case 'z':
    case 'p': return nc_Reference(s);
    case 's':
        if (before == kCode)
            return {kMarker, 1, s[1] == '(' ? nullptr : "argument marker without ("};
        return nc_Reference(s);
    case '(': return {kOpen, 1, nullptr};
    case '[': return {kOpenAbs, 1, nullptr};
    case ')': return {kClose, 1, nullptr};
    case ']': return {kCloseAbs, 1, nullptr};
    case '+': return {kPlus, 1, nullptr};
    case '*':
    case '/':
    case '^': return {kOperator, 1, nullptr};
    default: return {kOperand, 1, "character outside the alphabet"};
    }
}

std::string nc_At(const char* what, std::size_t pos) {
    return std::string(what) + " at position " + std::to_string(pos);
}

// Brackets balanced and nested; absolute values never inside one another, since the
// bars alternate between opening and closing.
const char* nc_Nesting(std::vector<Kind>& open, Kind k) {
    if (k == kOpen || k == kOpenAbs) {
        // The whole stack is searched, not just its top, so [x+([x])] is refused although a round
        // bracket lies between the two absolute values.
        for (Kind o : open)
            if (k == kOpenAbs && o == kOpenAbs) return "absolute value inside another";
        open.push_back(k);
        return nullptr;
    }
    if (k != kClose && k != kCloseAbs) return nullptr;
    if (open.empty()) return "closing bracket without its opening one";
    // The innermost open bracket must be of the same sort: in (x] the top is kOpen where kOpenAbs
    // is wanted.
    if (open.back() != (k == kClose ? kOpen : kOpenAbs)) return "brackets cross";
    open.pop_back();
    return nullptr;
}

} // namespace

// Returns the first fault from the left, or an empty string for a well-formed notation. Positions
// count from 0, the leading sign included.
std::string NotationFault(const char* notation) {
    // An empty notation ends here too, as its first character is the terminator.
    if (notation[0] != '+') return "no leading sign";
    const std::size_t len = std::strlen(notation);
    std::vector<Kind> open;
    Kind before = kLead;
    for (std::size_t i = 1; i < len;) {
        const Token t = nc_Next(notation + i, before);
        // Must come before the table lookup: a malformed token carries only a nominal kind, and
        // its length may not cover what was meant.
        if (t.fault != nullptr) return nc_At(t.fault, i);
        // In +x(x) the bracket at position 2 meets Bit(kOperand), which the row of kOpen lacks, so
        // the message reads "( after an operand at position 2".
        if ((kMayFollow[t.kind] & Bit(before)) == 0)
            return nc_At((std::string(kKindNames[t.kind]) + " after " + kKindNames[before]).c_str(),
                         i);
        if (const char* fault = nc_Nesting(open, t.kind)) return nc_At(fault, i);
        before = t.kind;
        i += static_cast<std::size_t>(t.length);
    }
    // Comes before the check of the ending, so +( is reported as unclosed and not as ending in a
    // bracket.
    if (!open.empty()) return "unclosed bracket at the end";
    // A lone + still has kLead in before and is refused here, as is +x*, which ends in an
    // operator.
    if ((kAfterItem & Bit(before)) == 0) return std::string("ends in ") + kKindNames[before];
    return "";
}
