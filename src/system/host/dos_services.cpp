// The DOS services on a POSIX host. This file must contain only generic POSIX
// code: it stands in for DOS on the folder that a DOS emulator mounts as drive
// C, and turns each host outcome into the code DOS would have given.
#include "system/dos_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

int argument_count;
char** arguments;
std::string drive_c_root;  // host folder of drive C; empty when none is known

uint16_t extended_error;
dos::CriticalError critical_error;
uint8_t break_check;

using namespace dos::error;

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
    case ENOTDIR: case ELOOP: case ENAMETOOLONG: return refuse(path_not_found);
    case EMFILE: case ENFILE: return refuse(too_many_open_files);
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return refuse(access_denied);
    case EBADF: return refuse(invalid_handle);
    case ENOMEM: return refuse(insufficient_memory);
    case ESPIPE: case EINVAL: return refuse(invalid_function);
    case EROFS: return critical(dos::critical::write_protect);
    case ENXIO: case ENODEV: return critical(dos::critical::unknown_unit);
    case EIO: return critical(dos::critical::general_failure);
    default: return refuse(general_failure);
    }
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name`: the exact name first, else the first
// name that differs only in letter case, in sorted order.
bool find_entry(const std::string& folder, const std::string& name, std::string* found) {
    std::string exact = folder + "/" + name;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
        *found = exact;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::string best;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || best > entry->d_name)) {
            best = entry->d_name;
        }
    }
    closedir(dir);
    if (best.empty()) return false;
    *found = folder + "/" + best;
    return true;
}

// Maps "C:\DIR\FILE" onto the host. Returns 0 with the host path of the file
// (found, or to be made with the DOS name) or the DOS code for the lookup.
uint16_t host_path(const char* dos_path, bool* exists, std::string* path) {
    if ((dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' || dos_path[2] != '\\' ||
        !is_folder(drive_c_root)) {
        return refuse(path_not_found);
    }
    std::string folder = drive_c_root;
    const char* part = dos_path + 3;
    for (;;) {
        const char* end = std::strchr(part, '\\');
        std::string name = end ? std::string(part, end) : std::string(part);
        std::string found;
        bool present = !name.empty() && find_entry(folder, name, &found);
        if (!end) {
            *exists = present;
            *path = present ? found : folder + "/" + name;
            return dos::ok;
        }
        if (!present || !is_folder(found)) return refuse(path_not_found);
        folder = found;
        part = end + 1;
    }
}

// Never blocks on a FIFO or device at the save path, and never truncates.
uint16_t open_host(const std::string& path, int flags, dos::Handle* handle) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return from_errno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // DOS refuses a folder on every open
        close(fd);
        return refuse(access_denied);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *handle = static_cast<dos::Handle>(fd);
    return dos::ok;
}

bool is_write_error_of_full_disk(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

termios saved_terminal;

void restore_terminal_and_die(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void write_byte(int fd, char c) {
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

namespace dos {

uint16_t get_version() { return 0x0005; }  // answers as DOS 5.0 would
void install_break_handler() { signal(SIGINT, SIG_IGN); }
uint8_t get_break_check() { return break_check; }
void set_break_check(uint8_t on) { break_check = on; }
void install_critical_error_handler() {}
void end_program(uint8_t status) { _exit(status); }
void end_program_dos1() { _exit(0); }

uint16_t get_command_tail(char* out) {
    std::string tail;
    for (int i = 1; i < argument_count; ++i) {
        if (i > 1) tail += ' ';
        tail += arguments[i];
    }
    tail = tail.substr(0, tail.find('\r'));
    if (tail.size() > 126) tail.resize(126);
    std::memcpy(out, tail.data(), tail.size());
    return static_cast<uint16_t>(tail.size());
}

uint16_t code_segment() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&program_main) >> 4);
}

uint16_t get_disk_free_space(uint8_t drive) {
    return drive == dos::drive_c && is_folder(drive_c_root) ? 1 : invalid_drive;
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access > read_write) return refuse(invalid_access);
    bool exists;
    std::string host;
    uint16_t code = host_path(path, &exists, &host);
    if (code != ok) return code;
    if (!exists) return refuse(file_not_found);
    return open_host(host, flags[access], handle);
}

uint16_t create_file(const char* path, uint16_t, Handle* handle) {
    bool exists;
    std::string host;
    uint16_t code = host_path(path, &exists, &host);
    if (code != ok) return code;
    return open_host(host, O_RDWR | O_CREAT, handle);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    struct stat st;
    if (fstat(handle, &st) != 0) return from_errno(errno);
    if (isatty(handle)) {
        *info = console_device;
    } else if (S_ISREG(st.st_mode)) {
        *info = disk_file_on_c;
    } else {
        *info = other_device;
    }
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t) {
    return fcntl(handle, F_GETFD) < 0 ? from_errno(errno) : ok;
}

uint16_t move_pointer(Handle handle, uint32_t offset) {
    return lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? from_errno(errno) : ok;
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    const char* next = static_cast<const char*>(bytes);
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, next + done, count - done);
        if (n > 0) {
            done = static_cast<uint16_t>(done + n);
        } else if (n == 0 || is_write_error_of_full_disk(errno)) {
            break;  // a short write: DOS reports the count, not an error
        } else if (errno != EINTR) {
            int error = errno;
            int mode = fcntl(handle, F_GETFL);
            if (error == EBADF && mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) {
                return refuse(access_denied);  // DOS's answer for a read-only handle
            }
            return from_errno(error);
        }
    }
    *written = done;
    return ok;
}

uint16_t close_file(Handle handle) {
    if (close(handle) == 0 || errno == EINTR) return ok;  // Linux closes even on EINTR
    return from_errno(errno);
}

uint16_t get_extended_error() { return extended_error; }
void disk_reset() { sync(); }
CriticalError last_critical_error() { return critical_error; }

void console_output(char c) { write_byte(STDOUT_FILENO, c); }

void flush_and_read_key() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    struct sigaction restore = {};
    restore.sa_handler = restore_terminal_and_die;
    struct sigaction old_term, old_hup, old_quit;
    sigaction(SIGTERM, &restore, &old_term);
    sigaction(SIGHUP, &restore, &old_hup);
    sigaction(SIGQUIT, &restore, &old_quit);

    termios raw = saved_terminal;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);  // Ctrl-C is a key, as under DOS
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);

    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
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

std::string drive_c_folder() {
    const char* setting = getenv("QUELVAN_DRIVE_C");
    if (setting && *setting) return setting;
    const char* home = getenv("HOME");
    return home && *home ? std::string(home) + "/.dosemu/drive_c" : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard handle must not be reused for the save file, or the
    // report would be written into it.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
    }
    signal(SIGPIPE, SIG_IGN);  // a lost character, as on DOS, not a lost run
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a full disk
    argument_count = argc;
    arguments = argv;
    drive_c_root = drive_c_folder();
    program_main();
}
