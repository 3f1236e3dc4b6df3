/* The floor of a patch run: the same system calls on the save file that
 * quelvan makes (probe open and close, open for update, three seeks, nineteen
 * 4-byte writes, close) and nothing else: no path lookup, no checks, no output.
 * Usage: floor SAVE-FILE PLAYER */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

static void put(int fd, uint32_t value) {
    unsigned char bytes[4] = {value, value >> 8, value >> 16, value >> 24};
    if (write(fd, bytes, 4) != 4) _exit(1);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    long base = 286L * atol(argv[2]);
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || close(fd) != 0) return 1;
    fd = open(argv[1], O_RDWR);
    if (fd < 0) return 1;
    /* Three runs of adjacent fields, so three seeks. */
    if (lseek(fd, base + 92, SEEK_SET) < 0) return 1;
    put(fd, 200);
    put(fd, 200);
    if (lseek(fd, base + 180, SEEK_SET) < 0) return 1;
    for (int i = 0; i < 8; ++i) put(fd, 1);
    for (int i = 0; i < 8; ++i) put(fd, 1000000);
    if (lseek(fd, base + 252, SEEK_SET) < 0) return 1;
    put(fd, 3);
    return close(fd) != 0;
}
