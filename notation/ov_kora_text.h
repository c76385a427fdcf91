// Bounded reading and writing of notation buffers, shared by the stages (and the
// structure builder, which reads the final notation through Source).
//
// Every stage reads its source through Source and writes its target through Target,
// so no input of any content can read or write past a 256-byte buffer: Source sees at
// most 255 characters and reads zero beyond them (look-ahead past the end is safe),
// Target keeps at most 255 characters, always terminated, and remembers an overflow.
//
// Target also records, beside each character, the source index it was written from, so
// that the pipeline can tell for every character of every form where it was typed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "notation/ov_kora.h"

namespace kora {

class Source {
  public:
    explicit Source(const char* s) : s_(s), len_(static_cast<int>(strnlen(s, kStrMaxLen))) {}

    int size() const { return len_; }

    // The character at i as 0..255; 0 outside the text.
    int operator[](int i) const {
        return (i >= 0 && i < len_) ? static_cast<unsigned char>(s_[i]) : 0;
    }

    bool is_digit(int i) const { return (*this)[i] >= '0' && (*this)[i] <= '9'; }

    // The number written by count decimal digits at i; -1 when they are not all there.
    int digits(int i, int count) const {
        int n = 0;
        for (int k = i; k < i + count; ++k) {
            if (!is_digit(k)) return -1;
            n = n * 10 + ((*this)[k] - '0');
        }
        return n;
    }

  private:
    const char* s_;
    int len_;
};

// After these characters the next item is a divisor, an exponent or a function's single
// argument (they end the function names, h the hyperbolic ones): it must stay whole.
inline bool BindsNextItem(int c) {
    return c != 0 && std::strchr("/^gnsth", c) != nullptr;
}

// Where a fault lies in a stage's source: start -1 (length 0) when it has no place.
struct Span {
    int start = -1;
    int length = 0;
};

// What a stage tells beside its result: for each character it wrote, the index in its
// source that it was written from (-1: from none), and where in its source it failed.
struct Trace {
    std::array<int16_t, kStrSize> origin{};
    Span where;

    int16_t fail(int16_t code, int start, int length) {
        where = {start, length};
        return code;
    }
};

class Target {
  public:
    Target(char* d, Trace& t) : d_(d), t_(t) {
        d_[0] = '\0';
        t_.where = {};
    }

    // The source index that the next characters are written from.
    void from(int i) { from_ = i; }

    void put(int c) {
        if (len_ >= kStrMaxLen) {
            // The first character that does not fit is the fault's place.
            if (!overflow_) t_.where = {from_, 1};
            overflow_ = true;
            return;
        }
        t_.origin[len_] = static_cast<int16_t>(from_);
        d_[len_++] = static_cast<char>(c);
        d_[len_] = '\0';
    }

    void put(const char* s) {
        while (*s)
            put(*s++);
    }

    // The character at i of the source, written from there.
    void copy(const Source& s, int i) {
        from(i);
        put(s[i]);
    }

    // A number reference: z and the slot in three decimal digits ("z%03d").
    void put_zref(int n) {
        put('z');
        put('0' + n / 100 % 10);
        put('0' + n / 10 % 10);
        put('0' + n % 10);
    }

    int size() const { return len_; }
    int back() const { return len_ > 0 ? static_cast<unsigned char>(d_[len_ - 1]) : 0; }

    void pop() {
        if (len_ > 0) d_[--len_] = '\0';
    }

    // The last character becomes c; it keeps its origin.
    void set_back(int c) {
        if (len_ > 0) d_[len_ - 1] = static_cast<char>(c);
    }

    // The stage's result, with the place of its fault in the source: an overflow is the
    // first fault and outranks a later code.
    int16_t result(int16_t code = 0, Span where = {}) {
        if (overflow_) return kErrLength;
        t_.where = where;
        return code;
    }

  private:
    char* d_;
    Trace& t_;
    int len_ = 0;
    int from_ = -1;
    bool overflow_ = false;
};

} // namespace kora
