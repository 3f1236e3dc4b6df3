// The terminal and the signals of a POSIX host. The break keys and the
// signals of lost output are held back for the whole run; after a failure,
// when standard input and output are both the terminal, the terminal goes
// raw as DOS's console is, and every signal that ends or stops the program
// gives it back first; while the cursor is asked, only line editing and echo
// are off. Its modes are touched only in the foreground.
#ifndef QUELVAN_SYSTEM_POSIX_TERMINAL_H
#define QUELVAN_SYSTEM_POSIX_TERMINAL_H

namespace posix {

void hold_signals();        // at start, before anything else
void take_terminal();       // at the report's first character; once
void give_terminal_back();  // at the end
void read_key();            // type-ahead discarded, one key, no echo
void flush_keys();
// The cursor's 0-based column and the terminal's width, asked of the
// terminal on standard output when it is the controlling one, it is not
// dumb, the program is its foreground job and no key waits; false when not
// asked or not answered.
bool ask_cursor(int* x, int* width);
// Waits while a non-blocking terminal or pipe is full. 0 once every byte is
// written, else the refusal's errno, or -1 for a write that took nothing.
int write_all(int fd, const char* bytes, unsigned count);
// Standard output's messages, kept until the message is whole: flushed
// before any wait, question or end.
void output_byte(char c);
void flush_output();
// Waits until `fd` takes output again; false when it cannot be asked.
bool wait_writable(int fd);

}  // namespace posix

#endif
