// The terminal and the signals of a POSIX host. The break keys and the
// signals of lost output are held back for the whole run; after a failure,
// when standard input and output are both the terminal, the terminal goes
// raw as DOS's console is, and every signal that ends or stops the program
// gives it back first. Its modes are touched only in the foreground.
#ifndef QUELVAN_SYSTEM_HOST_TERMINAL_H
#define QUELVAN_SYSTEM_HOST_TERMINAL_H

namespace host {

void hold_signals();        // at start, before anything else
void take_terminal();       // at the report's first character; once
void give_terminal_back();  // at the end
void read_key();            // type-ahead discarded, one key, no echo
void flush_keys();
// The cursor's 0-based column and the terminal's width, asked of the
// terminal when standard input and output are both that terminal, it is not
// dumb, the program is in the foreground and no key waits; false when not
// asked or not answered.
bool ask_cursor(int* x, int* width);
void write_byte(int fd, char c);  // waits while a non-blocking terminal or pipe is full
// Waits until `fd` takes output again; false when it cannot be asked.
bool wait_writable(int fd);

}  // namespace host

#endif
