/*
 * Sends printf-style text to the printer file or, when a text stream holds no printer, to the
 * screen through scr_vprintf.
 */
#include "platform/ov_printer.h"

#include "platform/ov_screen.h"

namespace plat {

Printer::Printer() : file_(std::fopen(kPrinterFile, "ab")) {}

Printer::~Printer() {
    close();
}

int Printer::vprintf(const char* fmt, va_list ap) {
    if (file_ == nullptr) return -1;
    return std::vfprintf(file_, fmt, ap);
}

bool Printer::close() {
    if (file_ == nullptr) return false;
    // Read before fclose, which ends the use of file_; an earlier failed write could go unreported
    // if only the closing flush were checked.
    const bool written = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0; // flushes: a full disk shows here
    file_ = nullptr;
    return written && closed;
}

int TextStream::printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = printer_ != nullptr ? printer_->vprintf(fmt, ap) : scr_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

} // namespace plat
