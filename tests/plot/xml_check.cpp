/*
 * Parses an XML text by recursive descent and searches the resulting tree. ParseXml runs a Reader
 * whose cursor pos_ moves only forward: document takes the prolog and calls element, which reads a
 * tag with name and attributes and then hands its inside to content, which calls element again for
 * a child. A method that fails records the reason through bad and returns false or null, and its
 * callers give up at once, so a half-built tree is never returned. FindAll walks a finished tree
 * and returns pointers into it.
 */
#include "xml_check.h"

#include <cctype>
#include <cstdlib>

namespace {

class Reader {
  public:
    explicit Reader(const std::string& s) : s_(s) {}

    std::unique_ptr<XmlElement> document(std::string& error) {
        std::unique_ptr<XmlElement> root;
        // The declaration counts only at the very first byte. After a blank, the same text would
        // reach element and fail there for want of a name.
        if (starts("<?xml") && !skip_past("?>")) return fail(error, "unclosed XML declaration");
        skip_misc();
        if (!starts("<")) return fail(error, "no root element");
        root = element();
        if (root == nullptr) return fail(error, error_);
        skip_misc();
        if (pos_ != s_.size()) return fail(error, "text after the root element");
        return root;
    }

  private:
    std::unique_ptr<XmlElement> fail(std::string& error, const std::string& why) {
        error = why + " at byte " + std::to_string(pos_);
        return nullptr;
    }
    bool bad(const std::string& why) {
        // Keeps the first reason, with the position at which it arose.
        if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
        return false;
    }

    // At the end of the text this is simply false, but compare throws if pos_ is beyond the size,
    // so no step may move past the end.
    bool starts(const char* t) const {
        return s_.compare(pos_, std::char_traits<char>::length(t), t) == 0;
    }
    bool skip_past(const char* t) {
        const std::size_t at = s_.find(t, pos_);
        if (at == std::string::npos) return false;
        pos_ = at + std::char_traits<char>::length(t);
        return true;
    }
    void skip_space() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }
    // White space and comments around the root element.
    void skip_misc() {
        for (;;) {
            skip_space();
            if (!starts("<!--")) return;
            // An unclosed comment leaves pos_ at its start, and document then refuses it: before
            // the root as a missing name, after the root as trailing text.
            if (!skip_past("-->")) return;
        }
    }

    static bool name_char(char c, bool first) {
        // The cast is needed because isalpha is undefined for a negative char. Bytes from 0x80 up
        // count as letters, so UTF-8 names pass without being decoded.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) || c == '_' || c == ':' || u >= 0x80) return true;
        return !first && (std::isdigit(u) || c == '-' || c == '.');
    }
    bool name(std::string& out) {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && name_char(s_[pos_], pos_ == start))
            ++pos_;
        out = s_.substr(start, pos_ - start);
        return !out.empty() || bad("a name expected");
    }

    // Character data or an attribute value up to one of the stop characters, with
    // entities resolved.
    bool chars(const std::string& stops, std::string& out) {
        // Ends at a stop character without taking it, or at the end of the text. Both return true,
        // so callers compare pos_ with the size to tell them apart.
        while (pos_ < s_.size() && stops.find(s_[pos_]) == std::string::npos) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '<') return bad("a bare <");
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return bad("a control character");
            if (c != '&') {
                out.push_back(s_[pos_++]);
                continue;
            }
            // In "a &lt; b" the & is at 2 and the semicolon at 5, so ent is "lt" and reading
            // resumes at 6.
            const std::size_t semi = s_.find(';', pos_);
            if (semi == std::string::npos) return bad("a bare &");
            const std::string ent = s_.substr(pos_ + 1, semi - pos_ - 1);
            if (ent == "amp")
                out += '&';
            else if (ent == "lt")
                out += '<';
            else if (ent == "gt")
                out += '>';
            else if (ent == "quot")
                out += '"';
            else if (ent == "apos")
                out += '\'';
            else if (ent.size() > 1 && ent[0] == '#')
                out += '?'; // a character reference
            else
                return bad("an unknown entity &" + ent + ";");
            pos_ = semi + 1;
        }
        return true;
    }

    // Leaves pos_ on the > or /> that ends the tag, and element relies on that to step over it.
    bool attributes(XmlElement& e) {
        for (;;) {
            const std::size_t before = pos_;
            skip_space();
            if (starts("/>") || starts(">")) return true;
            // Nothing was skipped, so two attributes touch, as in b="1"c="2".
            if (pos_ == before) return bad("no space before an attribute");
            std::string key;
            if (!name(key)) return false;
            skip_space();
            if (!starts("=")) return bad("= expected");
            ++pos_;
            skip_space();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
                return bad("an unquoted attribute value");
            const char quote = s_[pos_++];
            std::string value;
            if (!chars(std::string(1, quote), value)) return false;
            if (pos_ >= s_.size()) return bad("an unclosed attribute value");
            ++pos_;
            // emplace keeps the old value and reports false when the key is already there.
            if (!e.attributes.emplace(key, value).second) return bad("a repeated attribute");
        }
    }

    bool content(XmlElement& e) {
        for (;;) {
            // chars appends, so text before and after a child is joined: x, a child, then y leaves
            // "xy".
            if (!chars("<", e.text)) return false;
            if (pos_ >= s_.size()) return bad("an unclosed element <" + e.name + ">");
            if (starts("<!--")) {
                if (!skip_past("-->")) return bad("an unclosed comment");
                continue;
            }
            if (starts("</")) {
                pos_ += 2;
                std::string closing;
                if (!name(closing)) return false;
                if (closing != e.name) return bad("</" + closing + "> closes <" + e.name + ">");
                skip_space();
                if (!starts(">")) return bad("> expected");
                ++pos_;
                return true;
            }
            // Whatever else follows a < is read as a child, so a CDATA section fails in name at
            // its exclamation mark.
            auto child = element();
            if (child == nullptr) return false;
            e.children.push_back(std::move(child));
        }
    }

    // Expects pos_ on a <, which both callers have checked.
    std::unique_ptr<XmlElement> element() {
        auto e = std::make_unique<XmlElement>();
        ++pos_; // <
        if (!name(e->name) || !attributes(*e)) return nullptr;
        if (starts("/>")) {
            pos_ += 2;
            return e;
        }
        ++pos_; // >
        if (!content(*e)) return nullptr;
        return e;
    }

    // Held by reference, so the string must outlive the Reader.
    const std::string& s_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Adds an element before its children, which gives document order.
void Collect(const XmlElement& e, const std::string& name, std::vector<const XmlElement*>& out) {
    if (e.name == name) out.push_back(&e);
    for (const auto& c : e.children)
        Collect(*c, name, out);
}

} // namespace

std::unique_ptr<XmlElement> ParseXml(const std::string& document, std::string& error) {
    return Reader(document).document(error);
}

// The pointers stay valid only as long as the tree under root does.
std::vector<const XmlElement*> FindAll(const XmlElement& root, const std::string& name) {
    std::vector<const XmlElement*> out;
    Collect(root, name, out);
    return out;
}
