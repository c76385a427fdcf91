// Text screen of the console and the libraries: formatted output, cursor, clearing.
//
// The system's texts are code page 437 (German umlauts of the dialogue, any byte of
// a typed formula). Every printing piece of the system goes through scr_printf, which
// converts bytes 128-255 to UTF-8 on the way out so that a modern terminal shows them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

// printf-style output to standard output, code page 437 converted to UTF-8.
// Returns the number of bytes formatted (before conversion), as printf would.
int scr_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int scr_vprintf(const char* fmt, va_list ap);

// Writes len bytes of code page 437 text, converted to UTF-8.
void scr_write(const char* text, std::size_t len);

void scr_flush();

// True when standard output is a terminal (decides ANSI sequences vs. plain transcript).
bool scr_is_terminal();

// For a host whose text output is a log beside its real output (the plotting program):
// true makes the output a plain transcript even on a terminal, so that no cursor
// movement lands on the user's terminal.
void scr_set_transcript(bool transcript);

// Clears the screen and homes the cursor. On a terminal an ANSI sequence; on a pipe or
// file a form feed, so that a transcript shows where each screen starts.
void _clearscreen();

// Moves the text cursor to row and column, 1-based. Writes nothing when standard
// output is not a terminal, so transcripts stay readable.
void _settextposition(int16_t row, int16_t col);

// Encodes one code page 437 byte as UTF-8 into out; returns the number of bytes (1 to 3).
std::size_t cp437_to_utf8(unsigned char c, char out[3]);

// Code page 437 byte of a Unicode code point, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t cp);

OV_API_END
} // namespace plat
