// Drive C and the lookup of DOS paths on it. O_PATH and getdents64 make it
// Linux code; the rest is POSIX. Every lookup starts from the drive folder
// held open, and each step opens the next folder from the last one, so that
// no folder can change between a lookup and its open.
#include "system/posix/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/hosted/hosted.h"
#include "system/posix/posix_error.h"

namespace posix {
namespace {

using namespace dos::error;
using dos::ok;
using hosted::refuse;

char home_drive_c[PATH_MAX];
const char* drive_c_root;  // host folder of drive C; null when none is known
int drive_c_fd = -1;       // that folder, held from the first drive test on

int open_retrying(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = openat(folder, name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Drive C, opened once and held. Returns the folder or -1 with errno set.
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
    if (listing < 0) return refuse_errno(errno);
    alignas(8) char buffer[4096];
    bool any = false;
    uint16_t code = ok;
    for (;;) {
        ssize_t size = getdents64(listing, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0) code = refuse_errno(errno);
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
        *code = fd >= 0 ? ok : refuse_errno(errno);
        return fd;
    }
    char other[NAME_MAX + 1];
    *code = find_other_case(folder, name, other);
    if (*code != ok) return -1;
    fd = open_retrying(folder, other, flags);
    if (fd < 0) *code = refuse_errno(errno);
    return fd;
}

bool is_gone(int folder) {
    struct stat st;
    return fstat(folder, &st) == 0 && st.st_nlink == 0;
}

// Exact names are opened in one call; otherwise the path is walked folder
// by folder, each part looked up and opened in the folder the last step
// opened. O_CREAT creates only where no letter case of the name exists, so
// that no two names differ in case alone.
int open_path(const char* below_drive, int flags, uint16_t* code) {
    int create = flags & O_CREAT;
    flags &= ~O_CREAT;
    char relative[PATH_MAX];
    size_t length = strlen(below_drive);
    if (length == 0 || length >= sizeof relative) {
        *code = refuse(path_not_found);
        return -1;
    }
    for (size_t i = 0; i <= length; ++i) {
        char c = below_drive[i];
        relative[i] = c == '\\' ? '\0' : c;
    }
    int root = drive_folder();
    if (root < 0) {
        *code = errno == ENOENT ? refuse(path_not_found) : refuse_errno(errno);
        return -1;
    }

    char joined[PATH_MAX];
    for (size_t i = 0; i <= length; ++i) joined[i] = relative[i] ? relative[i] : '/';
    joined[length] = '\0';
    int fd = open_retrying(root, joined, flags);
    if (fd >= 0 || errno != ENOENT) {
        *code = fd >= 0 ? ok : refuse_errno(errno);
        return fd;
    }

    int folder = root;
    const char* part = relative;
    for (;;) {
        size_t part_length = strlen(part);
        bool last = part + part_length == relative + length;
        if (part_length == 0) {
            *code = refuse(path_not_found);
            fd = -1;
            break;
        }
        fd = open_entry(folder, part, last ? flags : O_PATH | O_DIRECTORY, code);
        if (last && create && *code == file_not_found) {
            fd = open_retrying(folder, part, flags | create);
            *code = fd >= 0 ? ok : refuse_errno(errno);
        }
        if (last) {
            if (*code == file_not_found && is_gone(folder)) *code = refuse(path_not_found);
            break;
        }
        if (fd >= 0) fd = above_standard(fd);
        if (folder != root) close(folder);
        if (fd < 0) {
            if (*code == ok) *code = refuse_errno(errno);
            if (*code == file_not_found) *code = refuse(path_not_found);
            return -1;
        }
        folder = fd;
        part += part_length + 1;
    }
    if (folder != root) close(folder);
    return fd;
}

}  // namespace

void find_drive_c() {
    const char* setting = getenv("QUELVAN_DRIVE_C");
    if (setting && *setting) {
        drive_c_root = setting;
        return;
    }
    const char* home = getenv("HOME");
    constexpr char below_home[] = "/.dosemu/drive_c";
    if (!home || !*home || strlen(home) + sizeof below_home > sizeof home_drive_c) return;
    strcpy(home_drive_c, home);
    strcat(home_drive_c, below_home);
    drive_c_root = home_drive_c;
}

// Drive C exists while its folder does. A folder that cannot be opened for a
// reason other than its absence still exists; the open then tells why.
bool drive_c_exists() {
    if (!drive_c_root) return false;
    if (drive_folder() >= 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    struct stat st;
    return stat(drive_c_root, &st) == 0 && S_ISDIR(st.st_mode);
}

int open_on_drive(const char* dos_path, int flags, uint16_t* code) {
    const char* below_drive = hosted::on_drive_c(dos_path);
    if (!below_drive) {
        *code = refuse(path_not_found);
        return -1;
    }
    return open_path(below_drive + 1, flags, code);
}

int above_standard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // EINVAL: the limit on descriptors leaves none above the standard three.
    int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
    close(fd);
    errno = error;
    return moved;
}

}  // namespace posix
