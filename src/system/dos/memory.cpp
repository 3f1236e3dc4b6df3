// The two library functions gcc emits calls to on its own, for copies and
// fills of blocks. ES = DS in the tiny model, so the string instructions
// work on plain pointers.
#include <stddef.h>

extern "C" void* memcpy(void* to, const void* from, size_t count) {
    void* start = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return start;
}

extern "C" void* memset(void* to, int value, size_t count) {
    void* start = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return start;
}
