// The printer stream of the console, and the text streams a listing can go to.
//
// The printer is the file PRN in the working directory, named after the DOS printer
// device. It is opened for appending in binary mode and receives every byte unchanged:
// code page 437 as a DOS printer expects it, line ends exactly as written ("\n\r"), so
// the file can be sent to a real printer as it is.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

inline constexpr const char* kPrinterFile = "PRN";

class Printer {
  public:
    // Opens PRN for appending; is_open() tells whether that worked.
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    bool is_open() const { return file_ != nullptr; }
    int vprintf(const char* fmt, va_list ap);
    // Closes the file; false when it was not open or a write to it failed.
    bool close();

  private:
    std::FILE* file_ = nullptr;
};

// Where a listing goes: the screen (code page 437 shown as UTF-8, through scr_printf)
// or the printer (bytes unchanged). A small handle, passed by value.
class TextStream {
  public:
    static TextStream screen() { return TextStream(nullptr); }
    static TextStream printer(Printer& p) { return TextStream(&p); }

    int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  private:
    explicit TextStream(Printer* p) : printer_(p) {}
    Printer* printer_; // nullptr: the screen
};

OV_API_END
} // namespace plat
