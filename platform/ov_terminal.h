// Keyboard, standard input, display modes and clock of the console.
//
// Input comes from two queues, as on a PC: the keyboard, read one key at a time without
// echo and without Return, and the line buffer of the standard input, which holds the
// rest of the line that the last line or number read took in. Key reads never see that
// rest. On a terminal, keys are read in non-canonical mode and lines in canonical mode
// with echo and the terminal's line editing; from a pipe or a file both take bytes in
// order from the one stream (a line up to its line feed, a key one byte), and no terminal
// mode is touched.
//
// When the standard input ends, in any read, the program ends as its quit path does:
// display restored, exit status 0.
#pragma once

#include <cstdint>

#include "platform/ov_api.h"

#include "platform/ov_input.h"

namespace plat {
OV_API_BEGIN

// At program start: on a terminal, switches to the alternate screen and to key mode and
// sees to it that every way out (exit, end of input, SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE) leaves the terminal as it was found; Ctrl-Z hands it back for the time of
// the stop.
void term_start();

// Resets the display to the state of program start and ends the program.
[[noreturn]] void term_exit(int status);

// One key: Return is kKeyReturn whether CR or LF comes in, ESC is kKeyEsc, a character
// arrives as its code page 437 code (one that code page 437 lacks is skipped), and on a
// terminal a cursor or function key arrives as a key pair (ov_input.h).
int16_t kbd_getch();

// Next character of the line buffer, taking in a new line when it is used up.
char in_getc();

// scanf-like reads on the line buffer: white space and line ends are skipped (taking in
// new lines as needed), the number is read, the rest of the line stays. False, with the
// value unchanged, when no number could be read (LineBuffer::scan_int, scan_double).
bool in_read_int(int16_t& value);
bool in_read_double(double& value);

// For a host that is no dialogue (the plotting program): handler runs when the standard
// input ends in a read, in place of the quiet end with status 0, and is expected to end
// the program itself. nullptr restores the quiet end.
void in_set_end_handler(void (*handler)());

// Milliseconds since program start, from a steady clock.
int32_t clock_ms();

OV_API_END
} // namespace plat
