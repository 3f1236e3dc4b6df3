// The DOS services on a Linux host. It stands in for DOS on the folder that a
// DOS emulator mounts as drive C and turns each host outcome into the code DOS
// would have given. Like the core it keeps to fixed buffers: no heap, no
// C++ library, and only generic POSIX calls besides getdents64.
#include "system/dos_services.h"

#include "system/command_tail.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

using namespace dos::error;
using dos::ok;

int argument_count;
const char* const* arguments;

char home_drive_c[PATH_MAX];
const char* drive_c_root;  // host folder of drive C; null when none is known
int drive_c_fd = -1;       // that folder, held from the first drive test on

uint16_t extended_error;
dos::CriticalError critical_error;
uint8_t break_check;

uint16_t refuse(uint16_t code) {
    extended_error = code;
    return code;
}

uint16_t critical(uint8_t code) {
    critical_error = {code, true, 0, 0};
    return refuse(fail_on_critical_error);
}

// The flat table of host errors that DOS has an answer for.
uint16_t from_errno(int error) {
    switch (error) {
    case ENOENT: return refuse(file_not_found);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return refuse(path_not_found);
    case EMFILE:
    case ENFILE: return refuse(too_many_open_files);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return refuse(access_denied);
    case EBADF: return refuse(invalid_handle);
    case ENOMEM: return refuse(insufficient_memory);
    case ESPIPE:
    case EINVAL: return refuse(invalid_function);
    case EROFS: return critical(dos::critical::write_protect);
    case ENXIO:
    case ENODEV: return critical(dos::critical::unknown_unit);
    case EIO: return critical(dos::critical::general_failure);
    default: return refuse(general_failure);
    }
}

// What the layer knows of each file it has open: the facts of the open, so
// that no later service has to ask the host again.
struct OpenFile {
    int fd = -1;
    int access;       // O_RDONLY, O_WRONLY or O_RDWR
    uint16_t info;    // the device information word
    bool positioned;  // a regular file: written with pwrite at `offset`
    off_t offset;
};
OpenFile open_files[4];

OpenFile* find_open(dos::Handle handle) {
    for (OpenFile& file : open_files) {
        if (file.fd >= 0 && file.fd == handle) return &file;
    }
    return nullptr;
}

int open_retrying(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = openat(folder, name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Descriptors 0 to 2 belong to standard input, output and error even when
// they are closed: a file of ours there would receive the report.
int above_standard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// A character device's number names its driver, and with it whether it is a
// terminal: standard input and output on one device need one question.
struct {
    bool known;
    dev_t device;
    bool terminal;
} last_character_device;

uint16_t device_info_of(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return dos::disk_file_on_c;
    if (!S_ISCHR(st.st_mode)) return dos::other_device;
    auto& last = last_character_device;
    if (!last.known || last.device != st.st_rdev) {
        termios mode;
        last = {true, st.st_rdev, tcgetattr(fd, &mode) == 0};
    }
    return last.terminal ? dos::console_device : dos::other_device;
}

// Takes over a descriptor just opened on the save path. DOS refuses a folder
// on every open; the non-blocking open kept a FIFO or device from hanging
// it and is undone, since a regular file ignores it.
uint16_t adopt(int fd, int access, dos::Handle* handle) {
    fd = above_standard(fd);
    if (fd < 0) return from_errno(errno);
    OpenFile* slot = nullptr;
    for (OpenFile& file : open_files) {
        if (file.fd < 0) slot = &file;
    }
    struct stat st;
    uint16_t code = ok;
    if (!slot) {
        code = refuse(too_many_open_files);
    } else if (fstat(fd, &st) != 0) {
        code = from_errno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        code = refuse(access_denied);
    } else if (!S_ISREG(st.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) code = from_errno(errno);
    }
    if (code != ok) {
        close(fd);
        return code;
    }
    *slot = {fd, access, device_info_of(fd, st), S_ISREG(st.st_mode), 0};
    *handle = static_cast<dos::Handle>(fd);
    return ok;
}

// Drive C, opened once and held, so that every lookup starts from the same
// folder. Returns the folder or -1 with errno set.
int drive_folder() {
    if (drive_c_fd >= 0) return drive_c_fd;
    if (!drive_c_root) {
        errno = ENOENT;
        return -1;
    }
    int fd = open_retrying(AT_FDCWD, drive_c_root, O_PATH | O_DIRECTORY);
    if (fd >= 0) fd = above_standard(fd);
    if (fd >= 0) drive_c_fd = fd;
    return fd;
}

// The name in `folder` that differs from `name` only in letter case, the
// first in byte order. A folder that cannot be listed is refused as an open
// of it would be.
uint16_t find_other_case(int folder, const char* name, char* found) {
    int listing = open_retrying(folder, ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0) return from_errno(errno);
    alignas(8) char buffer[4096];
    bool any = false;
    uint16_t code = ok;
    for (;;) {
        ssize_t size = getdents64(listing, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0) code = from_errno(errno);
        if (size <= 0) break;
        for (ssize_t at = 0; at < size;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (strcasecmp(entry->d_name, name) == 0 &&
                (!any || strcmp(entry->d_name, found) < 0)) {
                strcpy(found, entry->d_name);  // d_name never exceeds NAME_MAX
                any = true;
            }
        }
    }
    close(listing);
    if (code != ok) return code;
    return any ? ok : refuse(file_not_found);
}

// Opens `name` in `folder`: the exact name first, else its other-case form.
// Returns the descriptor, or -1 with the DOS code in *code.
int open_entry(int folder, const char* name, int flags, uint16_t* code) {
    int fd = open_retrying(folder, name, flags);
    if (fd >= 0 || errno != ENOENT) {
        *code = fd >= 0 ? ok : from_errno(errno);
        return fd;
    }
    char other[NAME_MAX + 1];
    *code = find_other_case(folder, name, other);
    if (*code != ok) return -1;
    fd = open_retrying(folder, other, flags);
    if (fd < 0) *code = from_errno(errno);
    return fd;
}

bool is_gone(int folder) {
    struct stat st;
    return fstat(folder, &st) == 0 && st.st_nlink == 0;
}

// Opens "C:\DIR\...\FILE" on drive C. Exact names are opened in one call;
// otherwise the path is walked folder by folder, each part looked up and
// opened in the folder the last step opened, so no folder can change between
// the lookup and the open.
uint16_t open_on_drive(const char* dos_path, int flags, int access, dos::Handle* handle) {
    if ((dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' || dos_path[2] != '\\') {
        return refuse(path_not_found);
    }
    char relative[PATH_MAX];
    size_t length = strlen(dos_path + 3);
    if (length == 0 || length >= sizeof relative) return refuse(path_not_found);
    for (size_t i = 0; i <= length; ++i) {
        char c = dos_path[3 + i];
        relative[i] = c == '\\' ? '\0' : c;
    }
    int root = drive_folder();
    if (root < 0) return errno == ENOENT ? refuse(path_not_found) : from_errno(errno);
    flags |= O_NONBLOCK | O_NOCTTY;

    char joined[PATH_MAX];
    for (size_t i = 0; i <= length; ++i) joined[i] = relative[i] ? relative[i] : '/';
    joined[length] = '\0';
    int fd = open_retrying(root, joined, flags);
    if (fd >= 0) return adopt(fd, access, handle);
    if (errno != ENOENT) return from_errno(errno);

    int folder = root;
    const char* part = relative;
    uint16_t code = ok;
    for (;;) {
        size_t part_length = strlen(part);
        bool last = part + part_length == relative + length;
        if (part_length == 0) {
            code = refuse(path_not_found);
            break;
        }
        fd = open_entry(folder, part, last ? flags : O_PATH | O_DIRECTORY, &code);
        if (last) {
            if (code == file_not_found && is_gone(folder)) code = refuse(path_not_found);
            break;
        }
        if (fd >= 0) fd = above_standard(fd);
        if (folder != root) close(folder);
        if (fd < 0) {
            if (code == ok) code = from_errno(errno);
            return code == file_not_found ? refuse(path_not_found) : code;
        }
        folder = fd;
        part += part_length + 1;
    }
    if (folder != root) close(folder);
    return code == ok ? adopt(fd, access, handle) : code;
}

bool is_write_error_of_full_disk(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void write_byte(int fd, char c) {
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// The terminal after a failure. When standard input and output are both the
// terminal, it goes raw at the report's first character, as DOS's console
// never echoes, and stays so until the end; every signal that ends or stops
// the program in between gives the terminal back first.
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

void give_terminal_back() {
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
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

}  // namespace

namespace dos {

uint16_t get_version() { return 0x0005; }  // answers as DOS 5.0 would
void install_break_handler() {}            // main holds the break keys back from the start
uint8_t get_break_check() { return break_check; }
void set_break_check(uint8_t on) { break_check = on; }
void install_critical_error_handler() {}

void end_program(uint8_t status) {
    give_terminal_back();
    _exit(status);
}

void end_program_dos1() { end_program(0); }

uint16_t get_command_tail(char* out) { return join_command_tail(argument_count, arguments, out); }

uint16_t code_segment() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&program_main) >> 4);
}

// Drive C exists while its folder does. A folder that cannot be opened for a
// reason other than its absence still exists; the open then tells why.
uint16_t get_disk_free_space(uint8_t drive) {
    if (drive != drive_c || !drive_c_root) return invalid_drive;
    if (drive_folder() >= 0) return 1;
    if (errno == ENOENT || errno == ENOTDIR) return invalid_drive;
    struct stat st;
    return stat(drive_c_root, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : invalid_drive;
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access > read_write) return refuse(invalid_access);
    return open_on_drive(path, flags[access], flags[access], handle);
}

uint16_t create_file(const char* path, uint16_t, Handle* handle) {
    return open_on_drive(path, O_RDWR | O_CREAT, O_RDWR, handle);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    if (const OpenFile* file = find_open(handle)) {
        *info = file->info;
        return ok;
    }
    struct stat st;
    if (fstat(handle, &st) != 0) return from_errno(errno);
    *info = device_info_of(handle, st);
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t) {
    return fcntl(handle, F_GETFD) < 0 ? from_errno(errno) : ok;
}

// A regular file is written at an offset the layer keeps, so moving costs no
// request of the host; anything else is asked to seek, and may refuse.
uint16_t move_pointer(Handle handle, uint32_t offset) {
    OpenFile* file = find_open(handle);
    if (file && file->positioned) {
        file->offset = static_cast<off_t>(offset);
        return ok;
    }
    return lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? from_errno(errno) : ok;
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    OpenFile* file = find_open(handle);
    const char* next = static_cast<const char*>(bytes);
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = file && file->positioned
                        ? pwrite(handle, next + done, count - done, file->offset + done)
                        : write(handle, next + done, count - done);
        if (n > 0) {
            done = static_cast<uint16_t>(done + n);
        } else if (n == 0 || is_write_error_of_full_disk(errno)) {
            break;  // a short write: DOS reports the count, not an error
        } else if (errno != EINTR) {
            if (errno == EBADF && file && file->access == O_RDONLY) {
                return refuse(access_denied);  // DOS's answer for a read-only handle
            }
            return from_errno(errno);
        }
    }
    if (file && file->positioned) file->offset += done;
    *written = done;
    return ok;
}

uint16_t close_file(Handle handle) {
    if (OpenFile* file = find_open(handle)) file->fd = -1;
    if (close(handle) == 0 || errno == EINTR) return ok;  // Linux closes even on EINTR
    return from_errno(errno);
}

uint16_t get_extended_error() { return extended_error; }
void disk_reset() { sync(); }
CriticalError last_critical_error() { return critical_error; }

void console_output(char c) {
    take_terminal();
    write_byte(STDOUT_FILENO, c);
}

// Waits for one key even on a terminal left non-blocking by another program.
void flush_and_read_key() {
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

void idle(uint16_t steps) {  // 200 passes of 1000 steps make about 0.15 s
    timespec pause = {0, static_cast<long>(steps) * 750};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void get_cursor(uint8_t* column, uint8_t* columns) {
    *column = 0;  // the terminal is not asked: the message always fits
    *columns = 80;
}

void screen_output(char c) { write_byte(STDOUT_FILENO, c); }

}  // namespace dos

namespace {

const char* drive_c_folder() {
    const char* setting = getenv("QUELVAN_DRIVE_C");
    if (setting && *setting) return setting;
    const char* home = getenv("HOME");
    constexpr char below_home[] = "/.dosemu/drive_c";
    if (!home || !*home || strlen(home) + sizeof below_home > sizeof home_drive_c) return nullptr;
    strcpy(home_drive_c, home);
    strcat(home_drive_c, below_home);
    return home_drive_c;
}

}  // namespace

int main(int argc, char** argv) {
    // The break keys cannot cut a run short; a lost character is lost, as on
    // DOS, not the run; a file-size limit is a full disk. Held back rather
    // than ignored: one request for all four.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    argument_count = argc;
    arguments = argv;
    drive_c_root = drive_c_folder();
    program_main();
}
