// Drive C on a POSIX host: the folder that a DOS emulator mounts as drive C,
// and the lookup of DOS paths on it, in any letter case, as DOS on a
// case-insensitive drive would find them.
#ifndef QUELVAN_SYSTEM_POSIX_DRIVE_H
#define QUELVAN_SYSTEM_POSIX_DRIVE_H

#include <stdint.h>

namespace posix {

void find_drive_c();  // QUELVAN_DRIVE_C, else ~/.dosemu/drive_c
bool drive_c_exists();

// Opens "C:\DIR\...\FILE" on drive C with open(2)'s `flags`; O_CREAT
// creates it only when no letter case of its name exists. Returns the
// descriptor, or -1 with the DOS code in *code.
int open_on_drive(const char* dos_path, int flags, uint16_t* code);

// Moves a descriptor above standard input, output and error, which stay
// theirs even when closed. Returns it, or -1 with errno set.
int above_standard(int fd);

}  // namespace posix

#endif
