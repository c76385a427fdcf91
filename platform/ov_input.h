// Keyboard and line input, the parts without any I/O: key codes, the decoding of
// escape sequences and of UTF-8, and the line buffer of the standard input with its
// scanf-like number reads. The terminal layer (ov_terminal.h) feeds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

inline constexpr int16_t kKeyReturn = 13;
inline constexpr int16_t kKeyEsc = 27;
inline constexpr int16_t kKeySpace = 32;

// A key that the terminal sends as an escape sequence (cursor and function keys) arrives
// as a pair of codes, as on a PC keyboard: kKeyPairLead, then kKeyPairBase plus the key's
// PC scan code (plus 0 for a sequence we do not know). The second code lies above every
// character code, so neither half can match a menu choice.
inline constexpr int16_t kKeyPairLead = 0;
inline constexpr int16_t kKeyPairBase = 0x100;

// Reads the bytes that follow an ESC, one at a time, and tells when they form a whole
// escape sequence: ESC [ with parameters and a final byte, ESC [ [ and one byte (the
// Linux console's F1 to F5), or ESC O and one byte.
class EscDecoder {
  public:
    enum class Step { More, Done, NotSequence };

    // NotSequence: the byte does not continue an ESC; it was not taken and is the
    // caller's to keep. Done: the sequence is whole; scan_code() tells which key.
    Step feed(unsigned char byte);
    bool started() const { return len_ > 0; }
    // PC scan code of the whole sequence, 0 when it is not in our table.
    int16_t scan_code() const;

  private:
    static constexpr std::size_t kMaxBody = 16; // longer sequences are cut off as unknown
    char body_[kMaxBody] = {};
    std::size_t len_ = 0;
    bool overlong_ = false;
};

// Length of the UTF-8 sequence that starts with lead (1 to 4), 0 for a byte that
// cannot start one.
std::size_t utf8_length(unsigned char lead);

inline bool utf8_is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Code point of one whole UTF-8 sequence, or -1 when it is malformed (bad length or
// continuation, overlong form, surrogate, beyond U+10FFFF).
int32_t utf8_decode(std::string_view seq);

// A typed line in code page 437. A character that code page 437 lacks becomes '?', so
// that the formula is rejected rather than silently changed; bytes that are not UTF-8
// pass through unchanged, so input already in code page 437 keeps its meaning.
std::string utf8_to_cp437(std::string_view utf8);

// A line as taken in (with its line feed) made ready for the line buffer: a CR before
// the line feed is dropped (a CR LF line end is one line end), escape sequences of cursor
// and function keys are dropped when the line was typed on a terminal (they are no
// characters of the formula), and the text is converted by utf8_to_cp437.
std::string cp437_line(std::string_view raw, bool typed_on_terminal);

// The rest of the last line taken in from the standard input, in code page 437. Line
// and number reads consume it before a new line is taken in.
class LineBuffer {
  public:
    bool empty() const { return pos_ == text_.size(); }
    // Replaces the used-up buffer by a new line (with its line feed).
    void take_line(std::string line);
    // Next character; the buffer must not be empty.
    char get();
    // Drops white space (blanks, tabs, line ends); true when a character remains.
    bool skip_space();
    // A whole number in decimal notation at the current position, saturated to the
    // 16-bit range. False, and nothing consumed, when no number stands there.
    bool scan_int(int16_t& value);
    // A number in decimal or exponent notation (2.5, -3, 1e-4, 6E3), with a decimal point
    // or, as in formulas, a decimal comma (2,5). False, with value unchanged, when none
    // stands there (nothing consumed) or when it is beyond the double range (its
    // characters consumed).
    bool scan_double(double& value);
    // Drops what is left of the line before its line feed, which stays.
    void drop_rest_of_line();

  private:
    std::string text_;
    std::size_t pos_ = 0;
};

OV_API_END
} // namespace plat
