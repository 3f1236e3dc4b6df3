// The DOS services in a web page. Drive C lives in the module's memory and
// holds one folder and in it at most one file, whose path and length the page
// hands in; the screen is a buffer the page reads after the run. The file's
// bytes never enter the module: the program only writes, so the layer keeps
// its writes and the file's length, and the page lays them over the picked
// file. A file of any size costs the same. Freestanding like the core: no C
// library, no heap.
#include "system/dos_services.h"

#include "patch/patch.h"
#include "system/hosted/command_tail.h"
#include "system/hosted/hosted.h"

#if !defined(__wasm32__)
#error "the web layer builds for wasm32 only"
#endif

// The page's side of a run, in module memory: the text typed after the
// program's name, the save file and the screen. The page takes a fresh
// instance for every run, so the core starts from its initial state.
#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The program's end throws on the page's side, which abandons the run.
extern "C" __attribute__((import_module("env"), import_name("end_program"))) void page_end_program(
    uint8_t status);

extern "C" unsigned char __global_base;  // where the image's data start

namespace {

using namespace dos::error;
using dos::ok;
using hosted::refuse;

// What the user typed; only its first 125 characters can reach the tail,
// and the page keeps to the capacity.
constexpr uint32_t typed_capacity = 256;
char typed_text[typed_capacity];

// Where the drive's one file lies, as the page names it: C:\FOLDER\NAME.
constexpr uint32_t path_capacity = 80;
char save_path[path_capacity];

// The drive's one file: its length, and how much of the picked file's
// start it still holds (less once it was cut shorter); beyond that, and
// outside the writes, it reads as zeros. The lowest offset a write reached
// tells the page whose record was patched.
constexpr uint32_t nothing_written = 0xFFFFFFFF;
struct {
    bool present;
    uint64_t size;
    uint64_t kept;
    uint32_t written_from;
} save = {false, 0, 0, nothing_written};

// The writes in their order, a later one over an earlier. A patch writes
// 19 values of 4 bytes; a write that finds the log full stores fewer bytes,
// as on a full disk.
struct Write {
    uint32_t offset;
    uint32_t length;
    uint32_t start;  // in `log_bytes`
};
constexpr uint32_t write_capacity = 256;
constexpr uint32_t log_capacity = 4096;
Write writes[write_capacity];
uint32_t write_count;
unsigned char log_bytes[log_capacity];
uint32_t log_length;

// DOS keeps a file's length in 32 bits.
constexpr uint64_t largest_file = 0xFFFFFFFF;

// The screen as the page shows it: characters in order, a column for the
// cursor. A character beyond the buffer is lost, as on a full screen. The
// page has no width to tell, so it is as wide as any host's that cannot tell.
constexpr uint32_t screen_capacity = 4096;
char screen[screen_capacity];
uint32_t screen_length;
uint8_t cursor_column;

void show(char c) {
    if (screen_length < screen_capacity) screen[screen_length++] = c;
    if (c == '\r') {
        cursor_column = 0;
    } else if (c != '\n' && ++cursor_column == hosted::fallback_columns) {
        cursor_column = 0;
    }
}

// The handle table. Standard input reads as NUL, as after `<NUL`: a page has
// no keyboard for the program. Standard output and error are the screen.
enum class Kind : uint8_t { closed, nul, console, save_file };

struct OpenHandle {
    Kind kind;
    uint8_t access;
    uint32_t position;  // save file only
};

constexpr uint8_t handle_count = 8;
OpenHandle handles[handle_count] = {
    {Kind::nul, dos::read_write, 0},
    {Kind::console, dos::read_write, 0},
    {Kind::console, dos::read_write, 0},
};

OpenHandle* find_open(dos::Handle handle) {
    if (handle >= handle_count || handles[handle].kind == Kind::closed) return nullptr;
    return &handles[handle];
}

uint16_t new_handle(uint8_t access, dos::Handle* handle) {
    for (uint8_t i = 0; i < handle_count; ++i) {
        if (handles[i].kind == Kind::closed) {
            handles[i] = {Kind::save_file, access, 0};
            *handle = i;
            return ok;
        }
    }
    return refuse(too_many_open_files);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the path's part that starts at `*at` is the part that starts at
// `name`, in any letter case; on a match, `*at` moves past it and past a
// backslash behind it.
bool take_part(const char** at, const char* name) {
    const char* c = *at;
    while (*name && *name != '\\' && upper(*c) == upper(*name)) ++c, ++name;
    if ((*name && *name != '\\') || (*c && *c != '\\')) return false;
    *at = *c ? c + 1 : c;
    return true;
}

bool has_backslash(const char* c) {
    while (*c && *c != '\\') ++c;
    return *c != 0;
}

// What a path names on the drive.
enum class Entry : uint8_t { missing_path, missing_file, folder, save_file };

// The path's parts below drive C's root; null when it names no such part.
const char* below_root(const char* path) {
    const char* below = hosted::on_drive_c(path);
    return below && below[1] ? below + 1 : nullptr;
}

// The save file's folder and name, from the path the page gave; null when
// it gave none of that form.
const char* save_folder() {
    save_path[path_capacity - 1] = '\0';
    const char* folder = below_root(save_path);
    return folder && has_backslash(folder) ? folder : nullptr;
}
const char* save_name() {
    const char* name = save_folder();
    while (*name != '\\') ++name;
    return name + 1;
}

Entry look_up(const char* path) {
    const char* at = below_root(path);
    if (!at) return Entry::missing_path;
    if (!save_folder() || !take_part(&at, save_folder()))
        return has_backslash(at) ? Entry::missing_path : Entry::missing_file;
    if (at[-1] != '\\') return Entry::folder;
    if (!*at || has_backslash(at)) return Entry::missing_path;
    return take_part(&at, save_name()) && save.present ? Entry::save_file : Entry::missing_file;
}

// Stores `count` bytes at the handle's position; a gap before it reads as
// zeros. Fewer bytes go in when the log runs out: a full disk.
uint16_t store(OpenHandle* file, const unsigned char* bytes, uint16_t count) {
    uint32_t at = file->position;
    uint64_t room = largest_file - at;
    if (room > log_capacity - log_length) room = log_capacity - log_length;
    if (write_count == write_capacity) room = 0;
    uint32_t taken = count < room ? count : static_cast<uint32_t>(room);
    if (taken == 0) return 0;
    writes[write_count++] = {at, taken, log_length};
    for (uint32_t i = 0; i < taken; ++i) log_bytes[log_length++] = bytes[i];
    if (at < save.written_from) save.written_from = at;
    uint64_t end = static_cast<uint64_t>(at) + taken;
    if (end > save.size) save.size = end;
    file->position = static_cast<uint32_t>(end);
    return static_cast<uint16_t>(taken);
}

// Service 40h with no bytes sets the file's size to the position. What lay
// beyond a cut is gone, should the file grow again.
void set_size_at_position(OpenHandle* file) {
    uint32_t at = file->position;
    save.size = at;
    if (at < save.kept) save.kept = at;
    for (uint32_t i = 0; i < write_count; ++i) {
        Write& w = writes[i];
        if (w.offset >= at) w.length = 0;
        else if (w.length > at - w.offset) w.length = at - w.offset;
    }
}

}  // namespace

namespace dos {

void install_break_handler() {}           // no break key reaches the program
void install_critical_error_handler() {}  // memory raises no critical error

void end_program(uint8_t status) {
    page_end_program(status);
    __builtin_unreachable();
}

uint16_t get_command_tail(char* out) {
    typed_text[typed_capacity - 1] = '\0';
    const char* arguments[] = {"QUELVAN", typed_text};
    return join_command_tail(typed_text[0] ? 2 : 1, arguments, out);
}

// The paragraph where the program's data image starts in module memory, as
// the code has no address there: fixed for one build.
uint16_t code_segment() {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&__global_base) >> 4);
}

uint16_t get_disk_free_space(uint8_t drive) { return drive == drive_c ? 1 : invalid_drive; }

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    if (access > read_write) return refuse(invalid_access);
    switch (look_up(path)) {
    case Entry::missing_path: return refuse(path_not_found);
    case Entry::missing_file: return refuse(file_not_found);
    case Entry::folder: return refuse(access_denied);
    case Entry::save_file: break;
    }
    return new_handle(access, handle);
}

// The drive has room for no entry but the save file.
uint16_t create_file(const char* path, uint16_t, Handle* handle) {
    switch (look_up(path)) {
    case Entry::missing_path: return refuse(path_not_found);
    case Entry::folder: return refuse(access_denied);
    case Entry::save_file: break;
    case Entry::missing_file: {
        const char* name = below_root(path);
        if (!save_folder() || !take_part(&name, save_folder()) || !take_part(&name, save_name())) {
            return hosted::answer(hosted::refusal(access_denied, extended::cannot_make_entry));
        }
        save = {true, 0, 0, nothing_written};
        break;
    }
    }
    return new_handle(read_write, handle);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    const OpenHandle* open = find_open(handle);
    if (!open) return refuse(invalid_handle);
    switch (open->kind) {
    case Kind::nul: *info = nul_device; break;
    case Kind::console: *info = console_device; break;
    default: *info = disk_file_on_c; break;
    }
    return ok;
}

uint16_t set_device_info(Handle handle, uint16_t) {
    return find_open(handle) ? ok : refuse(invalid_handle);
}

uint16_t move_pointer(Handle handle, uint32_t offset) {
    OpenHandle* open = find_open(handle);
    if (!open) return refuse(invalid_handle);
    if (open->kind == Kind::save_file) open->position = offset;
    return ok;
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    OpenHandle* open = find_open(handle);
    if (!open) return refuse(invalid_handle);
    if (open->access == read_only) return refuse(access_denied);
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    switch (open->kind) {
    case Kind::console:
        for (uint16_t i = 0; i < count; ++i) show(static_cast<char>(next[i]));
        break;
    case Kind::save_file:
        if (count == 0) {
            set_size_at_position(open);
        } else {
            count = store(open, next, count);
        }
        break;
    default: break;  // NUL takes everything
    }
    *written = count;
    return ok;
}

uint16_t close_file(Handle handle) {
    OpenHandle* open = find_open(handle);
    if (!open) return refuse(invalid_handle);
    open->kind = Kind::closed;
    return ok;
}

void disk_reset() {}

void console_output(char c) { show(c); }

// Standard input is never the console, so the key prompt never runs; were
// it asked, no key would come.
void flush_and_read_key() {}
void flush_keys() {}
void idle(uint16_t) {}

void get_cursor(uint8_t* column, uint8_t* columns) {
    *column = cursor_column;
    *columns = hosted::fallback_columns;
}

void screen_output(char c) { show(c); }

}  // namespace dos

// The save file's facts, which the page shows and sizes its notes by.
EXPORT(save_file_path) const char* page_save_file_path() { return save_file_path; }
EXPORT(record_stride) uint32_t page_record_stride() { return record_stride; }
EXPORT(record_end) uint32_t page_record_end() { return record_end; }

// The page's calls, in the order of a run.
EXPORT(save_path) char* page_save_path() { return save_path; }
EXPORT(save_path_capacity) uint32_t page_save_path_capacity() { return path_capacity - 1; }
EXPORT(typed_text) char* page_typed_text() { return typed_text; }
EXPORT(typed_capacity) uint32_t page_typed_capacity() { return typed_capacity - 1; }

// Puts the picked file, of `size` bytes, on the drive.
EXPORT(pick_save_file) void page_pick_save_file(uint64_t size) {
    save = {true, size, size, nothing_written};
    write_count = 0;
    log_length = 0;
}

EXPORT(run) void page_run() { program_main(); }

EXPORT(save_present) bool page_save_present() { return save.present; }
EXPORT(save_size) uint64_t page_save_size() { return save.size; }
EXPORT(save_kept) uint64_t page_save_kept() { return save.kept; }
EXPORT(write_count) uint32_t page_write_count() { return write_count; }
EXPORT(write_offset) uint32_t page_write_offset(uint32_t i) { return writes[i].offset; }
EXPORT(write_length) uint32_t page_write_length(uint32_t i) { return writes[i].length; }
EXPORT(write_bytes) unsigned char* page_write_bytes(uint32_t i) {
    return log_bytes + writes[i].start;
}
// The lowest offset a write stored a byte at; all ones when none did.
EXPORT(written_from) uint32_t page_written_from() { return save.written_from; }
EXPORT(screen) char* page_screen() { return screen; }
EXPORT(screen_length) uint32_t page_screen_length() { return screen_length; }
