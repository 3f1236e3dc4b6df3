// The Linux program's start: the two options, answered before anything else
// runs, then the signals, the command line and drive C for the core.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "system/dos_services.h"
#include "system/hosted/hosted_options.h"
#include "system/posix/command_line.h"
#include "system/posix/drive.h"
#include "system/posix/terminal.h"

namespace {

constexpr hosted::HostFacts facts = {"$HOME/.dosemu/drive_c", "man quelvan"};

// A help or version request is answered at once, before the signals and the
// drive: nothing else runs. Its text goes out whole, waiting while a
// non-blocking pipe is full. A reader that went away is no error, as for any
// filter; any other refusal is told on standard error, as GNU tools tell it,
// and ends with status 1.
int answered_option(int argc, const char* const* argv) {
    hosted::Option option = hosted::option_of(argc, argv);
    if (option == hosted::Option::none) return -1;
    static char text[hosted::option_text_capacity];
    uint16_t length = hosted::option_text(option, facts, text);
    signal(SIGPIPE, SIG_IGN);
    int error = posix::write_all(STDOUT_FILENO, text, length);
    if (error == 0 || error == EPIPE) return 0;
    static char line[160] = "quelvan: write error: ";
    const char* reason = error < 0 ? "nothing written" : strerror(error);
    size_t at = strlen(line);
    while (*reason && at < sizeof line - 2) line[at++] = *reason++;
    line[at++] = '\n';
    posix::write_all(STDERR_FILENO, line, static_cast<unsigned>(at));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int option_status = answered_option(argc, argv);
    if (option_status >= 0) _exit(option_status);  // as every end, with nothing run at exit
    posix::hold_signals();
    posix::keep_command_line(argc, argv);
    posix::find_drive_c();
    program_main();
}
