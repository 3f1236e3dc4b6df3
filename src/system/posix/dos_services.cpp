// The DOS services on a Linux host, standing in for DOS on the folder that a
// DOS emulator mounts as drive C: each host outcome becomes the code DOS
// would have given. Like the core it keeps to fixed buffers: no heap and no
// C++ library. The start, the drive lookup and the terminal are in files of
// their own.
#include "system/dos_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "system/hosted/command_tail.h"
#include "system/hosted/hosted.h"
#include "system/posix/command_line.h"
#include "system/posix/drive.h"
#include "system/posix/posix_error.h"
#include "system/posix/terminal.h"

namespace {

using namespace dos::error;
using dos::ok;
using hosted::refuse;
using posix::refuse_errno;

int argument_count;
const char* const* arguments;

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
    fd = posix::above_standard(fd);
    if (fd < 0) return refuse_errno(errno);
    if (fd > UINT16_MAX) {  // a handle is 16 bits: it would name another descriptor
        close(fd);
        return refuse(too_many_open_files);
    }
    OpenFile* slot = nullptr;
    for (OpenFile& file : open_files) {
        if (file.fd < 0) slot = &file;
    }
    struct stat st;
    uint16_t code = ok;
    if (!slot) {
        code = refuse(too_many_open_files);
    } else if (fstat(fd, &st) != 0) {
        code = refuse_errno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        code = refuse(access_denied);
    } else if (!S_ISREG(st.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) code = refuse_errno(errno);
    }
    if (code != ok) {
        close(fd);
        return code;
    }
    *slot = {fd, access, device_info_of(fd, st), S_ISREG(st.st_mode), 0};
    *handle = static_cast<dos::Handle>(fd);
    return ok;
}

uint16_t open_save_path(const char* path, int flags, int access, dos::Handle* handle) {
    uint16_t code;
    int fd = posix::open_on_drive(path, flags | O_NONBLOCK | O_NOCTTY, &code);
    return fd < 0 ? code : adopt(fd, access, handle);
}

}  // namespace

namespace dos {

void install_break_handler() {}  // main holds the break keys back from the start
void install_critical_error_handler() {}

void end_program(uint8_t status) {
    posix::give_terminal_back();  // the last message out first
    _exit(status);
}

uint16_t get_command_tail(char* out) { return join_command_tail(argument_count, arguments, out); }

uint16_t get_disk_free_space(uint8_t drive) {
    return drive == drive_c && posix::drive_c_exists() ? 1 : invalid_drive;
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access > read_write) return refuse(invalid_access);
    return open_save_path(path, flags[access], flags[access], handle);
}

uint16_t create_file(const char* path, uint16_t, Handle* handle) {
    return open_save_path(path, O_RDWR | O_CREAT, O_RDWR, handle);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    if (const OpenFile* file = find_open(handle)) {
        *info = file->info;
        return ok;
    }
    struct stat st;
    if (fstat(handle, &st) != 0) return refuse_errno(errno);
    *info = device_info_of(handle, st);
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t) {
    return fcntl(handle, F_GETFD) < 0 ? refuse_errno(errno) : ok;
}

// A regular file is written at an offset the layer keeps, so moving costs no
// request of the host; anything else is asked to seek, and may refuse.
uint16_t move_pointer(Handle handle, uint32_t offset) {
    OpenFile* file = find_open(handle);
    if (file && file->positioned) {
        file->offset = static_cast<off_t>(offset);
        return ok;
    }
    return lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? refuse_errno(errno) : ok;
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    OpenFile* file = find_open(handle);
    const char* next = static_cast<const char*>(bytes);
    // The range message, a byte a request, goes out whole at the end; its
    // answers are never looked at.
    if (!file && handle == standard_output) {
        for (uint16_t i = 0; i < count; ++i) posix::output_byte(next[i]);
        *written = count;
        return ok;
    }
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = file && file->positioned
                        ? pwrite(handle, next + done, count - done, file->offset + done)
                        : write(handle, next + done, count - done);
        if (n > 0) {
            done = static_cast<uint16_t>(done + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (posix::wait_writable(handle)) continue;
            errno = EAGAIN;  // the write's error is answered, not the wait's
        }
        if (n == 0) break;  // a short write: DOS reports the count, not an error
        hosted::DosAnswer answer = posix::write_answer(errno, file && file->access == O_RDONLY);
        if (answer.kind == hosted::Kind::short_write) break;
        return hosted::answer(answer);
    }
    if (file && file->positioned) file->offset += done;
    *written = done;
    return ok;
}

uint16_t close_file(Handle handle) {
    if (OpenFile* file = find_open(handle)) file->fd = -1;
    if (close(handle) == 0 || errno == EINTR) return ok;  // Linux closes even on EINTR
    return refuse_errno(errno);
}

void disk_reset() { sync(); }

void console_output(char c) {
    posix::take_terminal();
    posix::output_byte(c);
}

void flush_and_read_key() { posix::read_key(); }
void flush_keys() { posix::flush_keys(); }

void idle(uint16_t steps) {
    posix::flush_output();  // the prompt shows before the pause
    // At most 65535 steps of 750 ns: the product fits a 32-bit long too.
    timespec pause = {0, static_cast<long>(steps * hosted::idle_step_nanoseconds)};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void get_cursor(uint8_t* column, uint8_t* columns) {
    int x = 0, width = 0;  // unknown unless the terminal tells
    posix::ask_cursor(&x, &width);
    hosted::cursor_as_bytes(x, width, column, columns);
}

void screen_output(char c) { posix::output_byte(c); }

}  // namespace dos

namespace posix {

void keep_command_line(int argc, const char* const* argv) {
    argument_count = argc;
    arguments = argv;
}

}  // namespace posix
