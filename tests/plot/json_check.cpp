/*
 * Parses a JSON text strictly into a tree of JsonValue by recursive descent, and gives lookups
 * into that tree. ParseJson makes the root and a Reader, whose methods share one cursor into the
 * text: Value looks at the next byte and hands over to the method for that kind, and Object and
 * Array call Value again for their contents. A failure travels up as false, with the first reason
 * kept, and ParseJson then drops the partly filled tree and returns null.
 */
#include "json_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// An absent name, or a value that is no object, yields a shared default value instead of an
// insertion or an error. Lookups can therefore be chained, and has tells an absent member from a
// present one.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue missing;
    const auto it = object.find(name);
    return kind == Kind::object && it != object.end() ? it->second : missing;
}

bool JsonValue::has(const std::string& name) const {
    return kind == Kind::object && object.count(name) != 0;
}

namespace {

// Serves one Document call: neither the cursor nor the error is reset afterwards.
class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    bool Document(JsonValue& v, std::string& error) {
        Space();
        if (!Value(v, 0)) {
            error = error_ + " at byte " + std::to_string(at_);
            return false;
        }
        Space();
        // Anything but white space after the value is an error: "1 2" stops at byte 2.
        if (at_ != s_.size()) {
            error = "text after the value at byte " + std::to_string(at_);
            return false;
        }
        return true;
    }

  private:
    // Only the first reason is stored. The innermost method fails first, so an unclosed member
    // name is reported as "the string does not end", although Object then calls Fail with its own,
    // vaguer reason.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    void Space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool Literal(const char* word) {
        const std::size_t n = std::strlen(word);
        // compare clips at the end of the text, so a cut-off "tr" is simply unequal. Letters after
        // a full word, as in "truex", are left for the caller, which finds no delimiter or end
        // there.
        if (s_.compare(at_, n, word) != 0) return Fail("unknown word");
        at_ += n;
        return true;
    }

    // Expects a fresh v, because strings, arrays and objects are added to what it already holds.
    bool Value(JsonValue& v, int depth) {
        // Bounds the recursion and with it the stack use. The outermost value has depth 0, so 65
        // nested empty arrays pass and a 66th level fails.
        if (depth > 64) return Fail("nested too deep");
        if (at_ >= s_.size()) return Fail("a value is missing");
        switch (s_[at_]) {
        case '{': return Object(v, depth);
        case '[': return Array(v, depth);
        case '"': v.kind = JsonValue::Kind::string; return String(v.string);
        case 't':
            v.kind = JsonValue::Kind::boolean;
            v.boolean = true;
            return Literal("true");
        case 'f': v.kind = JsonValue::Kind::boolean; return Literal("false");
        case 'n': v.kind = JsonValue::Kind::null; return Literal("null");
        default: v.kind = JsonValue::Kind::number; return Number(v.number);
        }
    }

    bool Object(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::object;
        ++at_;
        Space();
        // The empty object is accepted only here. Past a comma the loop insists on a name, so
        // {"a":1,} fails.
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            Space();
            std::string name;
            if (at_ >= s_.size() || s_[at_] != '"' || !String(name))
                return Fail("a member name is missing");
            Space();
            if (at_ >= s_.size() || s_[at_++] != ':') return Fail("':' is missing");
            Space();
            JsonValue member;
            if (!Value(member, depth + 1)) return false;
            // emplace leaves an existing entry alone and reports false, which turns a repeated
            // name into an error rather than a silent choice between two values.
            if (!v.object.emplace(name, std::move(member)).second)
                return Fail("a member name is repeated");
            Space();
            if (at_ >= s_.size()) return Fail("the object does not end");
            const char c = s_[at_++];
            if (c == '}') return true;
            if (c != ',') return Fail("',' or '}' is missing");
        }
    }

    bool Array(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::array;
        ++at_;
        Space();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            Space();
            v.array.emplace_back();
            // The element is filled in place. Nested calls add to the element's own array, not to
            // this one, so the reference from back() stays valid.
            if (!Value(v.array.back(), depth + 1)) return false;
            Space();
            if (at_ >= s_.size()) return Fail("the array does not end");
            const char c = s_[at_++];
            if (c == ']') return true;
            if (c != ',') return Fail("',' or ']' is missing");
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool Number(double& out) {
        const std::size_t start = at_;
        auto digits = [this] {
            const std::size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            return at_ - from;
        };
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        // A leading 0 is taken alone: in "01" the number ends after the 0, and the 1 then fails as
        // unexpected text.
        if (at_ < s_.size() && s_[at_] == '0')
            ++at_;
        else if (digits() == 0)
            return Fail("not a value");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (digits() == 0) return Fail("no digits after the point");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (digits() == 0) return Fail("no digits in the exponent");
        }
        // strtod gets just the checked characters. Given the rest of the text it could read
        // further than the grammar allows, as with "0x10", where only the 0 belongs to the number.
        const std::string text = s_.substr(start, at_ - start);
        errno = 0;
        out = std::strtod(text.c_str(), nullptr);
        return true;
    }

    bool Hex4(unsigned& u) {
        if (at_ + 4 > s_.size()) return Fail("a \\u escape is cut short");
        u = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            u <<= 4;
            if (c >= '0' && c <= '9')
                u |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                u |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u |= static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("a \\u escape without four hex digits");
        }
        return true;
    }

    // Writes cp as one to four UTF-8 bytes; U+00E9 becomes c3 a9. String keeps surrogates away
    // from here, and a joined pair cannot exceed U+10FFFF.
    static void Put(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }

    // Well-formed UTF-8 only: no overlong forms, surrogates or code points beyond U+10FFFF.
    bool Utf8(std::string& out) {
        const auto c = static_cast<unsigned char>(s_[at_]);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            n = 2;
        else if (c >= 0xe0 && c <= 0xef)
            n = 3;
        else if (c >= 0xf0 && c <= 0xf4)
            n = 4;
        else
            return Fail("invalid UTF-8");
        // The lead bytes at the edges narrow the second byte: e0 and f0 would otherwise allow
        // overlong forms, ed surrogates, and f4 values above U+10FFFF. For example, ed a0 80 would
        // be U+D800 and fails because a0 is above 9f.
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
        if (at_ + n > s_.size()) return Fail("invalid UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s_[at_ + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xbf)) return Fail("invalid UTF-8");
        }
        // The cursor moves only once the whole sequence has passed, so an error points at its lead
        // byte.
        out.append(s_, at_, n);
        at_ += n;
        return true;
    }

    // Called with the cursor on the opening quote; leaves it after the closing one. The decoded
    // text is appended to out.
    bool String(std::string& out) {
        ++at_;
        for (;;) {
            if (at_ >= s_.size()) return Fail("the string does not end");
            // Unsigned, so that bytes from 0x80 up reach the UTF-8 branch instead of comparing as
            // negative control characters.
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return Fail("a control character in a string");
            if (c >= 0x80) {
                if (!Utf8(out)) return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at_ >= s_.size()) return Fail("the string does not end");
            const char e = s_[at_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned u = 0;
                if (!Hex4(u)) return false;
                if (u >= 0xdc00 && u <= 0xdfff) return Fail("a lone low surrogate");
                if (u >= 0xd800 && u <= 0xdbff) {
                    unsigned low = 0;
                    if (s_.compare(at_, 2, "\\u") != 0) return Fail("a lone high surrogate");
                    at_ += 2;
                    if (!Hex4(low) || low < 0xdc00 || low > 0xdfff)
                        return Fail("a lone high surrogate");
                    u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                }
                Put(out, u);
                break;
            }
            default: return Fail("an unknown escape");
            }
        }
    }

    // A reference, not a copy: the text has to outlive the Reader, as it does within ParseJson.
    const std::string& s_;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace

// On failure error holds the reason and the cursor's byte position; on success it is left
// untouched.
std::unique_ptr<JsonValue> ParseJson(const std::string& text, std::string& error) {
    auto v = std::make_unique<JsonValue>();
    Reader reader(text);
    if (!reader.Document(*v, error)) return nullptr;
    return v;
}
