// The terminal and the signals. What is done in a signal handler is only
// what POSIX allows there: tcgetattr, tcsetattr, tcgetpgrp, getpgrp,
// sigaction, raise. The terminal's modes are read, changed and given back
// only while the program's process group is the terminal's foreground one:
// from the background they would be another job's.
#include "system/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace posix {
namespace {

// A round trip of a second over a slow link must fit; only a terminal that
// answers neither question waits this long.
constexpr long answer_milliseconds = 2000;
// Once the cursor is told, the second answer gets a few round trips more.
constexpr long attributes_slack_milliseconds = 50;
// A terminal's input queue takes 4,095 bytes; more put back is dropped.
constexpr int input_queue_room = 4095;
// Room for the answers behind a paste as long as what can go back.
constexpr int answer_capacity = 2 * input_queue_room;

// The key prompt takes the terminal raw through standard input; the question
// keeps the signal keys and asks through a descriptor of its own.
constexpr tcflag_t key_flags = ICANON | ECHO | ISIG;  // Ctrl-C and Ctrl-\ are keys, as under DOS
constexpr tcflag_t question_flags = ICANON | ECHO;

termios saved_terminal;  // as found, the last time the program took it
bool terminal_checked;
bool signals_caught;
volatile sig_atomic_t mode_fd = STDIN_FILENO;  // the terminal whose mode is changed
volatile sig_atomic_t cleared_flags = key_flags;
volatile sig_atomic_t terminal_wanted;  // changed from the report or the question on
volatile sig_atomic_t terminal_held;    // changed now, `saved_terminal` to give back

char output[256];  // a message, written whole so that another run's cannot cut into it
unsigned output_count;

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
bool in_foreground(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group > 0 && group == getpgrp();
}

// Takes the terminal's mode when wanted and in the foreground, saved afresh:
// continued in the foreground, as if started there. A stop that no handler
// saw (SIGSTOP) leaves it held, but the shell may have set its own mode since.
void take_mode() {
    if (!terminal_wanted || !in_foreground(mode_fd)) return;
    termios mode;
    if (tcgetattr(mode_fd, &mode) != 0) return;
    tcflag_t cleared = static_cast<tcflag_t>(cleared_flags);
    if (terminal_held && !(mode.c_lflag & cleared)) return;
    saved_terminal = mode;
    mode.c_lflag &= ~cleared;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    terminal_held = true;  // before the change, so that a signal right after it gives it back
    tcsetattr(mode_fd, TCSANOW, &mode);
}

// In the background the terminal is the foreground job's, its mode not ours
// to give.
void give_back() {
    if (!terminal_held) return;
    if (in_foreground(mode_fd)) tcsetattr(mode_fd, TCSANOW, &saved_terminal);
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
    take_mode();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    take_mode();
    errno = saved_errno;
}

void catch_signals() {
    if (signals_caught) return;
    signals_caught = true;
    for (int number = 1; number < NSIG; ++number) {
        if (!is_harmless(number)) catch_signal(number);  // glibc's own ones refuse; no matter
    }
    struct sigaction resume = {};
    resume.sa_handler = on_continue;
    sigaction(SIGCONT, &resume, nullptr);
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
// CSI row ; column R, and the device attributes CSI ? ... c, which come last
// since a terminal answers in order. CSI is ESC [ or, from a terminal set to
// 8-bit controls, the one byte 9Bh; each answer may use either. A key typed
// before the answer may read as a report too (Ctrl-F3 is ESC [ 1 ; 5 R): the
// report is the last one before the attributes.
struct Answers {
    int report_start = -1, report_end = -1, column = 0;
    int attributes_start = -1, attributes_end = -1;
    bool complete() const { return attributes_end >= 0; }
    bool answer_at(int i) const {
        return (i >= report_start && i < report_end) ||
               (i >= attributes_start && i < attributes_end);
    }
};

// The length of the introducer at `at`, 0 where none starts there.
int introducer(const char* bytes, int count, int at) {
    if (bytes[at] == '\x9b') return 1;
    return bytes[at] == '\x1b' && at + 1 < count && bytes[at + 1] == '[' ? 2 : 0;
}

Answers find_answers(const char* bytes, int count) {
    Answers found;
    for (int at = 0; at < count; ++at) {
        int length = introducer(bytes, count, at);
        if (length == 0) continue;
        int i = at + length;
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

// A failing FIONREAD counts as keys waiting: nothing is asked then.
int keys_waiting(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) != 0 ? -1 : count;
}

// Reads what comes in before `deadline` into `bytes`, beyond `*count`; stops
// at the answer to the last question, with what came in with it. A cursor
// report with nothing typed before it shortens the wait: a terminal that told
// it will tell the rest within a few round trips, or never. A typed key may
// look like a report, and then the full wait stays.
Answers read_answers(int fd, char* bytes, int capacity, int* count, long asked) {
    Answers found;
    long deadline = asked + answer_milliseconds;
    bool shortened = false;
    while (*count < capacity) {
        long left = deadline - milliseconds_now();
        pollfd input = {fd, POLLIN, 0};
        int ready = poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = read(fd, bytes + *count, capacity - *count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        *count += static_cast<int>(n);
        found = find_answers(bytes, *count);
        if (found.complete()) {
            deadline = 0;  // what came with it, then no more
        } else if (found.report_start == 0 && found.report_end == *count && !shortened) {
            long now = milliseconds_now();
            long soon = now + 2 * (now - asked) + attributes_slack_milliseconds;
            if (soon < deadline) deadline = soon;
            shortened = true;
        }
    }
    return found;
}

// The lock that makes runs on one terminal ask in turn; false when another
// run held it for longer than a question can take.
bool lock_terminal(int fd) {
    long give_up = milliseconds_now() + answer_milliseconds + 500;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: ask anyway
        if (milliseconds_now() > give_up) return false;
        timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// The terminal on standard output, opened afresh: its own open file, not
// shared with another run, can be read without blocking; only when it is
// the controlling terminal and the program its foreground job.
int open_own_terminal() {
    if (!in_foreground(STDOUT_FILENO)) return -1;
    struct stat out, own;
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISCHR(out.st_mode)) return -1;
    int fd = open("/proc/self/fd/1", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    bool same = fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) &&
                (own.st_rdev == out.st_rdev || in_foreground(fd));
    if (!same) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs that share the terminal in one foreground job prompt in turn: each
// saves the mode the one before gave back, not the raw one it left. Held to
// the end.
void lock_for_prompt() {
    if (!in_foreground(STDIN_FILENO)) return;
    int fd = open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Puts typed keys back in the terminal's own mode with echo off: they stay
// unseen, and a line-editing key does what it does when typed during any
// other command (Ctrl-D ends no shell). Never more than the queue takes: the
// system drops what does not fit without a word.
void put_back(int fd, const char* bytes, int count, const Answers& found) {
    int keys = 0;
    for (int i = 0; i < count; ++i) keys += !found.answer_at(i);
    if (keys == 0) return;
    int waiting = keys_waiting(fd);  // counted while every byte counts, not whole lines only
    int room = waiting < 0 ? 0 : input_queue_room - waiting;
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~(ECHO | ECHONL);
    tcsetattr(fd, TCSANOW, &quiet);
    for (int i = 0; i < count && room > 0; ++i) {
        if (found.answer_at(i)) continue;
        if (ioctl(fd, TIOCSTI, &bytes[i]) != 0) break;
        --room;
    }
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
        catch_signals();
        mode_fd = STDIN_FILENO;
        cleared_flags = key_flags;
        terminal_wanted = true;
        lock_for_prompt();
        take_mode();
    }
}

void give_terminal_back() {
    flush_output();
    give_back();
}

// Waits for one key even on a terminal left non-blocking by another program.
// From the background the read stops the job (SIGTTIN) until it is brought
// to the foreground; only there is the type-ahead discarded.
void read_key() {
    take_terminal();
    flush_output();
    if (!terminal_wanted) return;
    bool flushed = false;
    for (;;) {
        if (!flushed && in_foreground(STDIN_FILENO)) {
            take_mode();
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
    if (in_foreground(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Asked only in the foreground, with neither line editing nor echo, so that
// neither the answers nor a key show while the signal keys still work, and
// only with no input waiting: keys given back go behind any still queued.
// Keys typed within the round trip go back in order. Runs on one terminal
// ask in turn, each giving the mode back before the next takes it.
bool ask_cursor(int* x, int* width) {
    winsize size;
    if (dumb_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return false;
    }
    flush_output();
    int fd = open_own_terminal();
    if (fd < 0) return false;
    static char bytes[answer_capacity];
    int count = 0;
    Answers found;
    // Looked at once another run's answers are in: they would count as keys.
    // In line mode only whole lines count as waiting; a mode changed while
    // lines wait would join them into one read.
    if (lock_terminal(fd) && keys_waiting(fd) == 0) {
        catch_signals();
        mode_fd = fd;
        cleared_flags = question_flags;
        terminal_wanted = true;
        take_mode();
        if (terminal_held && keys_waiting(fd) == 0) {
            static constexpr char questions[] = "\x1b[6n\x1b[c";
            write_all(fd, questions, sizeof questions - 1);
            found = read_answers(fd, bytes, sizeof bytes, &count, milliseconds_now());
        }
        terminal_wanted = false;
        if (terminal_held) put_back(fd, bytes, count, found);
        give_back();
    }
    mode_fd = STDIN_FILENO;
    close(fd);  // and with it the lock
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

int write_all(int fd, const char* bytes, unsigned count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<unsigned>(n);
        } else if (n == 0) {
            return -1;
        } else if (errno == EAGAIN ? !wait_writable(fd) : errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

void output_byte(char c) {
    if (output_count == sizeof output) flush_output();
    output[output_count++] = c;
}

void flush_output() {
    unsigned count = output_count;
    output_count = 0;
    write_all(STDOUT_FILENO, output, count);  // what is refused is lost, as under DOS
}

}  // namespace posix
