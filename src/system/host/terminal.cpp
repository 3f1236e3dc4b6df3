// The terminal and the signals. What is done in a signal handler is only
// what POSIX allows there: tcgetattr, tcsetattr, tcgetpgrp, getpgrp,
// sigaction, raise. The terminal's modes are read, changed and given back
// only while the program's process group is the terminal's foreground one:
// from the background they would be another job's.
#include "system/host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

// A round trip of a second over a slow link must fit; only a terminal that
// answers neither question waits this long.
constexpr long answer_milliseconds = 2000;

termios saved_terminal;  // as found, the last time the program took it
termios raw_terminal;
bool terminal_checked;
volatile sig_atomic_t terminal_wanted;  // raw from the report or the question on
volatile sig_atomic_t terminal_held;    // raw now, `saved_terminal` to give back

// Signals that neither end nor stop the program, or that it holds back.
bool is_harmless(int signal_number) {
    switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGINT:
    case SIGQUIT:
    case SIGPIPE:
    case SIGXFSZ: return true;
    default: return false;
    }
}

// Fails on a terminal that is not the controlling one: it has no
// foreground job of this session.
bool in_foreground() {
    pid_t group = tcgetpgrp(STDIN_FILENO);
    return group > 0 && group == getpgrp();
}

// Takes the terminal raw when wanted and in the foreground, its mode then
// saved afresh: continued in the foreground, as if started there.
void take_raw() {
    if (!terminal_wanted || terminal_held || !in_foreground()) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~(ICANON | ECHO | ISIG);  // Ctrl-C and Ctrl-\ are keys, as under DOS
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    terminal_held = true;  // before the change, so that a signal right after it gives it back
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
}

// In the background the terminal is the foreground job's, its mode not ours
// to give.
void give_back() {
    if (!terminal_held) return;
    if (in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_held = false;
}

void on_fatal_signal(int signal_number);

// A signal the program was started with ignored stays ignored from the first
// instant: a handler put in and taken out again would let one through.
void catch_signal(int signal_number) {
    struct sigaction action = {}, before;
    if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    action.sa_handler = on_fatal_signal;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Ends or stops the program as the signal's default would, with the terminal
// given back; after a stop, the terminal is taken raw again if in the
// foreground.
void on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    give_back();
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    // Only a stop comes back here, once continued.
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    catch_signal(signal_number);
    take_raw();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    take_raw();
    errno = saved_errno;
}

bool same_terminal() {
    struct stat in, out;
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
}

// An editor's shell buffer answers nothing.
bool dumb_terminal() {
    const char* name = getenv("TERM");
    return name && strcmp(name, "dumb") == 0;
}

long milliseconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// What the terminal's answers are among the bytes read: the cursor report
// ESC [ row ; column R, and the device attributes ESC [ ? ... c, which come
// last since a terminal answers in order. A key typed before the answer may
// read as a report too (Ctrl-F3 is ESC [ 1 ; 5 R): the report is the last one
// before the attributes.
struct Answers {
    int report_start = -1, report_end = -1, column = 0;
    int attributes_start = -1, attributes_end = -1;
    bool complete() const { return attributes_end >= 0; }
};

Answers find_answers(const char* bytes, int count) {
    Answers found;
    for (int at = 0; at + 1 < count; ++at) {
        if (bytes[at] != '\x1b' || bytes[at + 1] != '[') continue;
        int i = at + 2;
        bool attributes = i < count && bytes[i] == '?';
        if (attributes) ++i;
        int numbers = 0, column = 0;
        bool digits = false;
        for (; i < count; ++i) {
            char c = bytes[i];
            if (c >= '0' && c <= '9') {
                if (!digits) ++numbers;
                digits = true;
                if (numbers == 2 && column < 100000) column = column * 10 + (c - '0');
            } else if (c == ';' && digits) {
                digits = false;
            } else {
                break;
            }
        }
        if (i >= count) break;  // the rest has yet to come
        if (attributes && bytes[i] == 'c') {
            found.attributes_start = at;
            found.attributes_end = i + 1;
            return found;
        }
        if (!attributes && bytes[i] == 'R' && numbers == 2 && digits && column > 0) {
            found.report_start = at;
            found.report_end = i + 1;
            found.column = column;
        }
    }
    return found;
}

bool keys_waiting() {
    int count = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &count) != 0 || count != 0;
}

void write_text(const char* text) {
    while (*text) write_byte(STDOUT_FILENO, *text++);
}

// Reads what comes in before `deadline` into `bytes`, beyond `*count`; stops
// at the answer to the last question. Polled at `deadline` itself, what has
// come in is read without a wait.
Answers read_answers(char* bytes, int capacity, int* count, long deadline) {
    Answers found;
    while (*count < capacity) {
        long left = deadline - milliseconds_now();
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = read(STDIN_FILENO, bytes + *count, capacity - *count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        *count += static_cast<int>(n);
        found = find_answers(bytes, *count);
        if (found.complete()) deadline = 0;  // what came with it, then no more
    }
    return found;
}

}  // namespace

// The break keys cannot cut a run short; a lost character is lost, as on
// DOS, not the run; a file-size limit is a full disk. Held back rather than
// ignored: one request for all four.
void hold_signals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

void take_terminal() {
    if (!terminal_checked) {
        terminal_checked = true;
        termios mode;
        if (tcgetattr(STDIN_FILENO, &mode) != 0 || !isatty(STDOUT_FILENO)) return;
        for (int number = 1; number < NSIG; ++number) {
            if (!is_harmless(number)) catch_signal(number);  // glibc's own ones refuse; no matter
        }
        struct sigaction resume = {};
        resume.sa_handler = on_continue;
        sigaction(SIGCONT, &resume, nullptr);
        terminal_wanted = true;
        take_raw();
    }
}

void give_terminal_back() { give_back(); }

// Waits for one key even on a terminal left non-blocking by another program.
// From the background the read stops the job (SIGTTIN) until it is brought
// to the foreground; only there is the type-ahead discarded.
void read_key() {
    take_terminal();
    if (!terminal_wanted) return;
    bool flushed = false;
    for (;;) {
        if (!flushed && in_foreground()) {
            take_raw();
            tcflush(STDIN_FILENO, TCIFLUSH);
            flushed = true;
        }
        char key;
        ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n >= 0) return;  // a key, or a hang-up
        if (errno == EAGAIN) {
            pollfd input = {STDIN_FILENO, POLLIN, 0};
            if (poll(&input, 1, -1) < 0 && errno != EINTR) return;
        } else if (errno != EINTR) {
            return;
        }
    }
}

void flush_keys() {
    if (in_foreground()) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Asked only in the foreground, raw so that neither the answers nor a key
// show, and only with no input waiting: keys given back go behind any still
// queued, and where the system refuses to give them back they would be lost.
// Keys typed within the round trip go back in order.
bool ask_cursor(int* x, int* width) {
    winsize size;
    if (!same_terminal() || dumb_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
        size.ws_col == 0) {
        return false;
    }
    // In line mode only whole lines count as waiting; a mode changed while
    // lines wait would join them into one read.
    if (keys_waiting()) return false;
    take_terminal();
    if (!terminal_held || keys_waiting()) return false;
    write_text("\x1b[6n\x1b[c");
    static char bytes[4096];  // as much as the terminal's own input queue
    int count = 0;
    Answers found =
        read_answers(bytes, sizeof bytes, &count, milliseconds_now() + answer_milliseconds);
    for (int i = 0; i < count; ++i) {
        bool answer = (i >= found.report_start && i < found.report_end) ||
                      (i >= found.attributes_start && i < found.attributes_end);
        if (!answer && ioctl(STDIN_FILENO, TIOCSTI, &bytes[i]) != 0) break;
    }
    if (found.column == 0) return false;
    *x = found.column - 1;
    *width = size.ws_col;
    return true;
}

bool wait_writable(int fd) {
    for (;;) {
        pollfd output = {fd, POLLOUT, 0};
        int ready = poll(&output, 1, -1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

void write_byte(int fd, char c) {
    while (write(fd, &c, 1) < 0) {
        if (errno == EAGAIN ? !wait_writable(fd) : errno != EINTR) return;
    }
}

}  // namespace host
