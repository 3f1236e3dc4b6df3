// The terminal and the signals. What is done in a signal handler is only
// what POSIX allows there: tcsetattr, sigaction, raise.
#include "system/host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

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

// A signal the program was started with ignored stays ignored.
void catch_signal(int signal_number) {
    struct sigaction action = {}, before;
    action.sa_handler = on_fatal_signal;
    sigfillset(&action.sa_mask);
    if (sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
        sigaction(signal_number, &before, nullptr);
    }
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

void write_byte(int fd, char c) {
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace host
