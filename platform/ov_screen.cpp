/*
 * Formats text, turns each byte into one to three UTF-8 bytes and passes the result to stdout in
 * chunks through put_raw. Cursor and clear sequences go to put_raw unconverted, and their form
 * depends on scr_is_terminal, which the shared flag g_transcript can force to false. Output may
 * stay in stdio's buffer until scr_flush.
 */
#include "platform/ov_screen.h"

#include <array>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace plat {
namespace {

// Unicode code points of the code page 437 bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

// Set by a host whose text output is a log rather than a screen.
bool g_transcript = false;

void put_raw(const char* s, std::size_t n) {
    std::fwrite(s, 1, n, stdout);
}

} // namespace

std::size_t cp437_to_utf8(unsigned char c, char out[3]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const char16_t cp = kCp437High[c - 0x80];
    // Below 0x800 two bytes are enough: 0x81 maps to 0x00FC and comes out as 0xC3 0xBC.
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Three bytes cover the rest of the table: 0xDB maps to 0x2588 and comes out as 0xE2 0x96
    // 0x88.
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

int unicode_to_cp437(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (std::size_t i = 0; i < kCp437High.size(); ++i)
        if (kCp437High[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

void scr_write(const char* text, std::size_t len) {
    // Convert in chunks so that long texts need no allocation.
    char chunk[768];
    std::size_t used = 0;
    for (std::size_t i = 0; i < len; ++i) {
        // One byte of text can grow to three, so the chunk is emptied as soon as fewer than three
        // places are left.
        if (used + 3 > sizeof chunk) {
            put_raw(chunk, used);
            used = 0;
        }
        used += cp437_to_utf8(static_cast<unsigned char>(text[i]), chunk + used);
    }
    put_raw(chunk, used);
}

int scr_vprintf(const char* fmt, va_list ap) {
    char local[512];
    va_list again;
    // The first vsnprintf uses up ap, so the second pass for a long text needs its own copy, ended
    // on both ways out.
    va_copy(again, ap);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    if (n < 0) {
        va_end(again);
        return n;
    }
    // n leaves out the terminating zero: 511 bytes still fit in local, while 512 were cut short
    // and are formatted again into a string of 513.
    if (static_cast<std::size_t>(n) < sizeof local) {
        scr_write(local, static_cast<std::size_t>(n));
    } else {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, again);
        scr_write(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

int scr_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = scr_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void scr_flush() {
    std::fflush(stdout);
}

bool scr_is_terminal() {
    return !g_transcript && isatty(STDOUT_FILENO) == 1;
}

void scr_set_transcript(bool transcript) {
    g_transcript = transcript;
}

void _clearscreen() {
    if (scr_is_terminal())
        put_raw("\x1b[2J\x1b[H", 7);
    else
        put_raw("\f", 1);
}

void _settextposition(int16_t row, int16_t col) {
    if (!scr_is_terminal()) return;
    char seq[32];
    // Two int16_t values take at most six characters each, so with the four fixed ones the
    // sequence stays within 16 and n never exceeds seq.
    const int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
    put_raw(seq, static_cast<std::size_t>(n));
}

} // namespace plat
