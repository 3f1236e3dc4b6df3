// The terminal and the signals. What is done in a signal handler is only
// what POSIX allows there: tcsetattr, sigaction, raise.
#include "system/host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

constexpr long cursor_report_milliseconds = 200;  // a terminal that does not answer

termios saved_terminal;
termios raw_terminal;
bool terminal_checked;
volatile sig_atomic_t terminal_raw;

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
// given back; after a stop, the key prompt takes the terminal raw again.
void on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    give_terminal_back();
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    // Only a stop comes back here, once continued.
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    catch_signal(signal_number);
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

bool same_terminal() {
    struct stat in, out;
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
}

long milliseconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The cursor position report, ESC [ row ; column R, in `bytes`: its start and
// its end are set and its column returned; 0 when there is none yet.
int find_cursor_report(const char* bytes, int count, int* start, int* end) {
    for (int at = 0; at + 1 < count; ++at) {
        if (bytes[at] != '\x1b' || bytes[at + 1] != '[') continue;
        int i = at + 2;
        int numbers[2] = {0, 0};
        int field = 0;
        bool digits = false;
        for (; i < count; ++i) {
            char c = bytes[i];
            if (c >= '0' && c <= '9' && numbers[field] < 10000) {
                numbers[field] = numbers[field] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && field == 0 && digits) {
                field = 1;
                digits = false;
            } else {
                break;
            }
        }
        if (i < count && bytes[i] == 'R' && field == 1 && digits && numbers[1] > 0) {
            *start = at;
            *end = i + 1;
            return numbers[1];
        }
    }
    return 0;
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
    if (terminal_checked) return;
    terminal_checked = true;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0 || !isatty(STDOUT_FILENO)) return;
    for (int number = 1; number < NSIG; ++number) {
        if (!is_harmless(number)) catch_signal(number);  // glibc's own ones refuse; no matter
    }
    struct sigaction resume = {};
    resume.sa_handler = on_continue;
    sigaction(SIGCONT, &resume, nullptr);
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~(ICANON | ECHO | ISIG);  // Ctrl-C and Ctrl-\ are keys, as under DOS
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    terminal_raw = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
}

void give_terminal_back() {
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

// Waits for one key even on a terminal left non-blocking by another program.
void read_key() {
    take_terminal();
    if (!terminal_raw) return;
    tcflush(STDIN_FILENO, TCIFLUSH);
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        char key;
        ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return;  // a key, or a hang-up
    }
}

void flush_keys() { tcflush(STDIN_FILENO, TCIFLUSH); }

// The terminal is raw for the question, so that neither its answer nor a key
// shows; keys that come before the answer go back into the input, in order.
bool ask_cursor(int* x, int* width) {
    winsize size;
    if (!same_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return false;
    }
    take_terminal();
    if (!terminal_raw) return false;
    static constexpr char question[] = "\x1b[6n";
    for (char c : question) {
        if (c) write_byte(STDOUT_FILENO, c);
    }
    char bytes[256];
    int count = 0, start = 0, end = 0, column = 0;
    long deadline = milliseconds_now() + cursor_report_milliseconds;
    while (column == 0 && count < static_cast<int>(sizeof bytes)) {
        long left = deadline - milliseconds_now();
        if (left <= 0) break;
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = read(STDIN_FILENO, bytes + count, sizeof bytes - count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        count += static_cast<int>(n);
        column = find_cursor_report(bytes, count, &start, &end);
    }
    if (column == 0) start = end = count;
    for (int i = 0; i < count; ++i) {
        if (i < start || i >= end) ioctl(STDIN_FILENO, TIOCSTI, &bytes[i]);
    }
    if (column == 0) return false;
    *x = column - 1;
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
