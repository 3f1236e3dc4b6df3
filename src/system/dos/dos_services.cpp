// The DOS services in real mode: one wrapper per INT 21h service, each of the
// same shape (named after the service, AH in a comment, clobbers spelled out,
// carry flag turned into the DOS code returned, results through
// out-parameters). Tiny model: CS = DS = ES = SS, so a pointer's low half is
// the offset DOS wants in DX.
#if !defined(__i386__) || defined(__x86_64__) || !defined(QUELVAN_REAL_MODE)
#error "the DOS layer is real-mode code: build it with cmake/dos-toolchain.cmake"
#endif

#include "system/dos_services.h"

#include <stddef.h>

static_assert(sizeof(void*) == 4 && sizeof(int) == 4, "-m16 code with 32-bit pointers and ints");
static_assert(sizeof(dos::Handle) == 2, "a handle is BX");
static_assert(dos::error::fail_on_critical_error == 0x53,
              "the unwind in handlers.S returns 53h, as DOS 3.x does after Fail");

namespace {

// Shared with handlers.S, which spells out the same offsets.
struct CriticalRecord {
    uint8_t code;
    uint8_t flags;
    uint16_t attributes;
    uint16_t extended_error;
    uint8_t ignore;
    uint8_t raised;
};
static_assert(offsetof(CriticalRecord, code) == 0 && offsetof(CriticalRecord, flags) == 1 &&
                  offsetof(CriticalRecord, attributes) == 2 &&
                  offsetof(CriticalRecord, extended_error) == 4 &&
                  offsetof(CriticalRecord, ignore) == 6 && offsetof(CriticalRecord, raised) == 7 &&
                  sizeof(CriticalRecord) == 8,
              "layout of quelvan_critical_record in handlers.S");

constexpr uint8_t disk_error_flag = 0x80;  // AH bit 7 set: not a disk
constexpr uint16_t bios_data = 0x0040;
constexpr uint16_t bios_columns = 0x004A;
constexpr uint16_t bios_active_page = 0x0062;
constexpr uint8_t screen_attribute = 0x07;

}  // namespace

extern "C" {
extern volatile CriticalRecord quelvan_critical_record;
extern uint16_t quelvan_append_state;  // as start.S found it; 0 without APPEND
extern uint16_t quelvan_dos_version;   // service 30h's answer, asked by start.S alone
extern const char program_segment_prefix[256];  // at offset 0, from com.ld
void quelvan_break_handler();
void quelvan_critical_handler();
}

namespace {

uint16_t get_interrupt_vector_offset(uint8_t number) {  // 35h: ES:BX
    uint16_t offset;
    asm volatile("pushw %%es; int $0x21; popw %%es"
                 : "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "cc");
    return offset;
}

void set_interrupt_vector(uint8_t number, void (*handler)()) {  // 25h: DS:DX
    asm volatile("int $0x21"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(handler)
                 : "cc", "memory");
}

uint8_t bios_data_byte(uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es; mov %2, %%es; movb %%es:(%1), %0; popw %%es"
                 : "=q"(value)
                 : "b"(offset), "r"(bios_data)
                 : "memory");
    return value;
}


// A request that raised INT 24h was abandoned, whatever DOS returned after
// the answer: MS-DOS 4.00 and FreeDOS give codes of their own after Fail, and
// the handler's record is the only witness. Each request that reaches the
// disk (free space, open, create, write, close) clears the flag first; the
// pointer move and the device information only touch DOS's own tables.
void watch_critical_error() { quelvan_critical_record.raised = 0; }
bool critical_error_raised() { return quelvan_critical_record.raised != 0; }

// 3Dh, 3Ch and 5Bh share one shape: DS:DX the path, CX the attributes, and
// the handle in AX.
uint16_t request_handle(uint16_t ax, uint16_t cx, const char* path, dos::Handle* handle) {
    bool carry;
    watch_critical_error();
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(cx), "d"(path) : "memory");
    if (critical_error_raised()) return dos::error::fail_on_critical_error;
    if (carry) return ax;
    *handle = ax;
    return dos::ok;
}

uint16_t create_new_file(const char* path, uint16_t attributes, dos::Handle* handle) {  // 5Bh
    return request_handle(0x5B00, attributes, path, handle);
}

// 3Ch
uint16_t create_or_truncate_file(const char* path, uint16_t attributes, dos::Handle* handle) {
    return request_handle(0x3C00, attributes, path, handle);
}

}  // namespace

namespace dos {

uint16_t get_version() { return quelvan_dos_version; }  // 30h, as start.S asked it

// DOS puts the old vector back from the program segment prefix at the end;
// it is only read, as DOS programs do before hooking.
void install_break_handler() {
    get_interrupt_vector_offset(0x23);
    set_interrupt_vector(0x23, quelvan_break_handler);
}

uint8_t get_break_check() {  // 33h/00h
    uint16_t dx;
    asm volatile("int $0x21" : "=d"(dx) : "a"(static_cast<uint16_t>(0x3300)) : "cc");
    return static_cast<uint8_t>(dx);
}

void set_break_check(uint8_t on) {  // 33h/01h
    asm volatile("int $0x21"
                 :
                 : "a"(static_cast<uint16_t>(0x3301)), "d"(static_cast<uint16_t>(on))
                 : "cc");
}

void install_critical_error_handler() {
    quelvan_critical_record.ignore = 0;
    set_interrupt_vector(0x24, quelvan_critical_handler);
}

// APPEND's state back first (INT 2Fh B707h), as start.S found it.
void end_program(uint8_t status) {  // 4Ch
    if (quelvan_append_state) {
        asm volatile("int $0x2F"
                     :
                     : "a"(static_cast<uint16_t>(0xB707)), "b"(quelvan_append_state)
                     : "cc", "memory");
    }
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

uint16_t get_command_tail(char* out) {
    const char* tail = program_segment_prefix + 0x81;
    uint16_t length = 0;
    while (length < command_tail_capacity && tail[length] != '\r' && tail[length] != '\0') {
        out[length] = tail[length];
        ++length;
    }
    return length;
}

uint16_t code_segment() {
    uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    return cs;
}

uint16_t get_disk_free_space(uint8_t drive) {  // 36h
    uint16_t ax;
    uint16_t dx = drive;
    watch_critical_error();
    asm volatile("int $0x21"
                 : "=a"(ax), "+d"(dx)
                 : "a"(static_cast<uint16_t>(0x3600))
                 : "ebx", "ecx", "cc", "memory");
    if (critical_error_raised()) return error::fail_on_critical_error;
    return ax;
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {  // 3Dh, CX unused
    return request_handle(static_cast<uint16_t>(0x3D00 | access), 0, path, handle);
}

// DOS 2.x has only 3Ch, which truncates; there the window between the
// failed open and the create stays open.
uint16_t create_file(const char* path, uint16_t attributes, Handle* handle) {
    if (!has_extended_error(quelvan_dos_version))
        return create_or_truncate_file(path, attributes, handle);
    uint16_t code = create_new_file(path, attributes, handle);
    if (code == error::file_exists) return open_file(path, read_write, handle);
    return code;
}

uint16_t get_device_info(Handle handle, uint16_t* info) {  // 44h/00h
    uint16_t ax, dx;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=d"(dx), "=@ccc"(carry)
                 : "a"(static_cast<uint16_t>(0x4400)), "b"(handle)
                 : "memory");
    if (carry) return ax;
    *info = dx;
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t info) {  // 44h/01h
    uint16_t ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(static_cast<uint16_t>(0x4401)), "b"(handle), "d"(info)
                 : "memory");
    return carry ? ax : ok;
}

uint16_t move_pointer(Handle handle, uint32_t offset) {  // 42h, method 0: CX:DX
    uint16_t ax, dx;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=d"(dx), "=@ccc"(carry)
                 : "a"(static_cast<uint16_t>(0x4200)), "b"(handle),
                   "c"(static_cast<uint16_t>(offset >> 16)), "d"(static_cast<uint16_t>(offset))
                 : "memory");
    return carry ? ax : ok;
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {  // 40h
    uint16_t ax;
    bool carry;
    watch_critical_error();
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(static_cast<uint16_t>(0x4000)), "b"(handle), "c"(count), "d"(bytes)
                 : "memory");
    if (critical_error_raised()) return error::fail_on_critical_error;
    if (carry) return ax;
    *written = ax;
    return ok;
}

uint16_t close_file(Handle handle) {  // 3Eh
    uint16_t ax;
    bool carry;
    watch_critical_error();
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(static_cast<uint16_t>(0x3E00)), "b"(handle)
                 : "memory");
    if (critical_error_raised()) return error::fail_on_critical_error;
    return carry ? ax : ok;
}

uint16_t get_extended_error() {  // 59h, BX = 0
    uint16_t ax;
    uint16_t bx = 0;
    asm volatile("pushw %%ds; pushw %%es; int $0x21; popw %%es; popw %%ds"
                 : "=a"(ax), "+b"(bx)
                 : "a"(static_cast<uint16_t>(0x5900))
                 : "ecx", "edx", "esi", "edi", "cc");
    return ax;
}

void disk_reset() {  // 0Dh
    quelvan_critical_record.ignore = 1;
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x0D00)) : "cc", "memory");
    quelvan_critical_record.ignore = 0;
}

CriticalError last_critical_error() {
    CriticalError error;
    error.code = quelvan_critical_record.code;
    error.disk_marked = !(quelvan_critical_record.flags & disk_error_flag);
    error.device_attributes = quelvan_critical_record.attributes;
    error.extended_error = quelvan_critical_record.extended_error;
    return error;
}

// 06h with DL = c, or 40h on a device that is not the console (start.S).
// DL = FFh would read a key instead; the core writes only text.
void console_output(char c) {
    uint16_t dx = static_cast<uint8_t>(c);
    asm volatile("callw quelvan_put" : "+d"(dx) : : "eax", "ebx", "ecx", "cc", "memory");
}

// FreeDOS keeps a Ctrl-Break typed before the wait as pending, and its 0Ch
// would end on it at once, as if a key had come; 0Bh meets it first, and the
// break handler does nothing.
void flush_and_read_key() {  // 0Bh, then 0Ch/07h
    asm volatile("movb $0x0B, %%ah; int $0x21; movw $0x0C07, %%ax; int $0x21"
                 : : : "eax", "cc", "memory");
}

void flush_keys() {  // 0Ch/00h
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x0C00)) : "cc", "memory");
}

void idle(uint16_t steps) {
    for (uint16_t i = 0; i < steps; ++i) asm volatile("");
}

void get_cursor(uint8_t* column, uint8_t* columns) {  // INT 10h AH=03h, BH = page
    uint16_t dx;
    asm volatile("pushw %%bp; int $0x10; popw %%bp"
                 : "=d"(dx)
                 : "a"(static_cast<uint16_t>(0x0300)),
                   "b"(static_cast<uint16_t>(bios_data_byte(bios_active_page) << 8))
                 : "ecx", "cc");
    *column = static_cast<uint8_t>(dx);
    *columns = bios_data_byte(bios_columns);
}

void screen_output(char c) {  // INT 10h AH=0Eh: BIOS teletype, never DOS
    uint16_t page_and_colour =
        static_cast<uint16_t>(bios_data_byte(bios_active_page) << 8 | screen_attribute);
    asm volatile("pushw %%bp; int $0x10; popw %%bp"
                 :
                 : "a"(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c))),
                   "b"(page_and_colour)
                 : "cc", "memory");
}

}  // namespace dos
