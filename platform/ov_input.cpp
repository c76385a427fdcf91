/*
 * Turns raw key bytes into scan codes and typed lines into code page 437 text and numbers. A line
 * goes through cp437_line, which tidies its end, strips key sequences with an EscDecoder and
 * converts the UTF-8; the result is meant for a LineBuffer. The buffer's number scans run on a
 * local index and move pos_ only once they have recognised a number.
 */
#include "platform/ov_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/ov_screen.h"

namespace plat {
namespace {

struct KeySequence {
    std::string_view body; // the bytes after ESC
    int16_t scan;          // PC scan code of the key
};

// Sequences of xterm, VT100 application mode, rxvt and the Linux console.
constexpr KeySequence kKeySequences[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"OA", 0x48},   {"OB", 0x50},
    {"OC", 0x4D},   {"OD", 0x4B},   {"[H", 0x47},   {"[F", 0x4F},   {"OH", 0x47},   {"OF", 0x4F},
    {"[1~", 0x47},  {"[2~", 0x52},  {"[3~", 0x53},  {"[4~", 0x4F},  {"[5~", 0x49},  {"[6~", 0x51},
    {"[7~", 0x47},  {"[8~", 0x4F},  {"[Z", 0x0F},   {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},
    {"OS", 0x3E},   {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F},
    {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85},
    {"[24~", 0x86}, {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},  {"[[E", 0x3F},
};

bool is_csi_inner(unsigned char b) {
    return b >= 0x20 && b <= 0x3F;
}
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// One decoder serves one sequence, since nothing resets len_. For ESC [ 1 5 ~ the bytes '[', '1'
// and '5' each give More, '~' is no inner byte and gives Done, and scan_code then finds "[15~" as
// 0x3F.
EscDecoder::Step EscDecoder::feed(unsigned char byte) {
    if (len_ == 0 && byte != '[' && byte != 'O') return Step::NotSequence;
    // A seventeenth byte is not stored: it marks the sequence as overlong and ends it at once,
    // whatever the byte is, so a stream of parameter bytes cannot hold the decoder forever.
    if (len_ < kMaxBody)
        body_[len_++] = static_cast<char>(byte);
    else
        overlong_ = true;
    if (len_ == 1) return Step::More;
    if (body_[0] == 'O') return Step::Done;
    if (len_ == 2 && byte == '[') return Step::More; // ESC [ [ of the Linux console
    if (len_ == 3 && body_[1] == '[') return Step::Done;
    if (is_csi_inner(byte) && !overlong_) return Step::More;
    // A final byte ends the sequence; anything else breaks it off, as unknown.
    return Step::Done;
}

// Only an exact match counts, so a sequence with extra parameters, such as "[1;5A", yields 0.
int16_t EscDecoder::scan_code() const {
    if (overlong_) return 0;
    const std::string_view body(body_, len_);
    for (const KeySequence& k : kKeySequences)
        if (k.body == body) return k.scan;
    return 0;
}

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and bytes above
    // 0xF4 because they would lead beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

int32_t utf8_decode(std::string_view seq) {
    if (seq.empty()) return -1;
    const auto lead = static_cast<unsigned char>(seq[0]);
    const std::size_t len = utf8_length(lead);
    if (len == 0 || len != seq.size()) return -1;
    if (len == 1) return lead;
    constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    constexpr int32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The lead byte gives the top bits and each continuation byte adds six: E2 82 AC goes from 0x2
    // to 0x82 to 0x20AC.
    int32_t cp = lead & kLeadMask[len];
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(seq[i]);
        if (!utf8_is_continuation(b)) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // kSmallest refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 at which three
    // bytes become necessary.
    if (cp < kSmallest[len] || cp > 0x10FFFF) return -1;
    if (cp >= 0xD800 && cp <= 0xDFFF) return -1;
    return cp;
}

std::string utf8_to_cp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t len = utf8_length(static_cast<unsigned char>(utf8[i]));
        const int32_t cp = len == 0 ? -1 : utf8_decode(utf8.substr(i, len));
        // Only one byte is passed through, and the next is tried as a lead again, so a broken
        // sequence does not swallow the valid character after it. A sequence cut short by the end
        // of the text also lands here.
        if (cp < 0) {
            out.push_back(utf8[i++]);
            continue;
        }
        const int code = unicode_to_cp437(static_cast<char32_t>(cp));
        out.push_back(code < 0 ? '?' : static_cast<char>(code));
        i += len;
    }
    return out;
}

namespace {

// Drops every ESC together with the escape sequence that follows it; the line feed
// always stays.
std::string drop_key_sequences(std::string_view raw) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\x1b') {
            out.push_back(raw[i++]);
            continue;
        }
        EscDecoder decoder;
        for (++i; i < raw.size() && raw[i] != '\n'; ++i) {
            const EscDecoder::Step step = decoder.feed(static_cast<unsigned char>(raw[i]));
            // The refused byte is not skipped: the outer loop looks at it again and keeps it, or
            // starts a new sequence if it is another ESC.
            if (step == EscDecoder::Step::NotSequence) break;
            if (step == EscDecoder::Step::Done) {
                ++i;
                break;
            }
        }
    }
    return out;
}

} // namespace

std::string cp437_line(std::string_view raw, bool typed_on_terminal) {
    std::string text(raw);
    // Erases just the CR: "ab\r\n" has size 4, so index 2 goes and "ab\n" remains.
    if (text.size() >= 2 && text.ends_with("\r\n")) text.erase(text.size() - 2, 1);
    if (typed_on_terminal) text = drop_key_sequences(text);
    return utf8_to_cp437(text);
}

void LineBuffer::take_line(std::string line) {
    text_ = std::move(line);
    pos_ = 0;
}

char LineBuffer::get() {
    return text_[pos_++];
}

bool LineBuffer::skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_]))
        ++pos_;
    return !empty();
}

bool LineBuffer::scan_int(int16_t& value) {
    std::size_t p = pos_;
    const bool negative = p < text_.size() && text_[p] == '-';
    if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) ++p;
    if (p >= text_.size() || !is_digit(text_[p])) return false;
    // Beyond the 16-bit range the value sticks at its limit, so that a range check
    // after the read refuses it instead of seeing a wrapped-around number.
    constexpr int32_t kLimit = std::numeric_limits<int16_t>::max() + 1;
    // Digits stop being added once magnitude reaches 32768, so it never exceeds 327679 and cannot
    // overflow, while the remaining digits are still consumed. "-40000" ends as -40000 and is
    // clamped to -32768.
    int32_t magnitude = 0;
    for (; p < text_.size() && is_digit(text_[p]); ++p)
        if (magnitude < kLimit) magnitude = magnitude * 10 + (text_[p] - '0');
    const int32_t signed_value = negative ? -magnitude : magnitude;
    value = static_cast<int16_t>(std::clamp<int32_t>(
        signed_value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
    pos_ = p;
    return true;
}

bool LineBuffer::scan_double(double& value) {
    const std::size_t n = text_.size();
    std::size_t p = pos_;
    if (p < n && (text_[p] == '-' || text_[p] == '+')) ++p;
    // Counted on both sides of the decimal sign, so that ".5" and "5." are numbers but a lone "."
    // is not.
    std::size_t digits = 0;
    for (; p < n && is_digit(text_[p]); ++p)
        ++digits;
    if (p < n && (text_[p] == '.' || text_[p] == ','))
        for (++p; p < n && is_digit(text_[p]); ++p)
            ++digits;
    if (digits == 0) return false;
    // The exponent belongs to the number only when it has digits, as with strtod.
    if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
        // A second index looks ahead, so that in "2ex" only the 2 is taken and "ex" stays in the
        // buffer.
        std::size_t q = p + 1;
        if (q < n && (text_[q] == '-' || text_[q] == '+')) ++q;
        if (q < n && is_digit(text_[q])) {
            while (q < n && is_digit(text_[q]))
                ++q;
            p = q;
        }
    }
    std::string number = text_.substr(pos_, p - pos_);
    std::replace(number.begin(), number.end(), ',', '.');
    // Moved before the range test, so that "1e999" leaves the buffer although it is refused;
    // otherwise the next read would meet it again.
    pos_ = p;
    const double parsed = std::strtod(number.c_str(), nullptr);
    if (std::isinf(parsed)) return false;
    value = parsed;
    return true;
}

void LineBuffer::drop_rest_of_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n')
        ++pos_;
}

} // namespace plat
