// The fake DOS: normal answers model one drive C holding the save file, and a
// matching `Fault` replaces any of them. Everything the program does lands in
// `Machine` for the tests to read.
#include "fake_dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

namespace fake {
namespace {

struct OpenFile {
    uint8_t access;
    uint32_t position;
};

constexpr uint16_t sectors_per_cluster = 1;  // 36h's AX for drive C

// clang-format off
constexpr const char* names[] = {
    "get_version", "install_break_handler", "get_break_check", "set_break_check",
    "install_critical_error_handler", "end_program",
    "get_command_tail", "code_segment",
    "get_disk_free_space", "open_file", "create_file", "get_device_info", "set_device_info",
    "move_pointer", "write_file", "close_file", "get_extended_error", "disk_reset",
    "console_output", "flush_and_read_key", "flush_keys", "idle", "get_cursor", "screen_output",
};
// clang-format on
static_assert(std::size(names) == static_cast<size_t>(Call::count), "one name for each call");

// The services whose answer is a DOS code; every other one returns nothing or a value.
constexpr Call failing_calls[] = {
    Call::get_disk_free_space, Call::open_file,    Call::create_file, Call::get_device_info,
    Call::set_device_info,     Call::move_pointer, Call::write_file,  Call::close_file,
};

Machine the_machine;
std::map<dos::Handle, OpenFile> open_files;
std::map<Call, int> call_counts;
uint16_t last_extended;
dos::CriticalError last_critical;

// A fault the fake cannot honour is the test's mistake; it must not pass unseen.
void check(const Fault& fault) {
    if (!can_fail(fault.call)) {
        throw std::logic_error(std::string("a fault on ") + name(fault.call) +
                               ", which cannot fail");
    }
    if (fault.kind == Fault::Kind::short_write && fault.call != Call::write_file) {
        throw std::logic_error(std::string("a short write on ") + name(fault.call));
    }
}

// Counts the call, lets the test's hook act, and finds a fault for it.
const Fault* enter(Call call) {
    int n = ++call_counts[call];
    if (the_machine.before_call) the_machine.before_call(call);
    for (const Fault& fault : the_machine.faults) {
        bool due = fault.nth == 0 || fault.nth == n || (fault.persistent && n > fault.nth);
        if (fault.call == call && due) {
            check(fault);
            return &fault;
        }
    }
    return nullptr;
}

uint16_t record(Call call, uint32_t argument, uint16_t result) {
    the_machine.calls.push_back({call, argument, result});
    return result;
}

// A service with no answer: it is only counted and recorded.
void noted(Call call, uint32_t argument = 0) {
    enter(call);
    record(call, argument, 0);
}

uint16_t refuse(Call call, uint32_t argument, uint16_t code, uint16_t extended = 0) {
    last_extended = extended ? extended : code;
    return record(call, argument, code);
}

// The fault's answer; false when it leaves the call to its normal work.
bool faulted(const Fault* fault, Call call, uint32_t argument, uint16_t* result) {
    if (!fault) return false;
    switch (fault->kind) {
    case Fault::Kind::refuse:
        *result = refuse(call, argument, fault->code, fault->extended);
        return true;
    case Fault::Kind::critical:
        last_critical = fault->error;
        *result = refuse(call, argument, dos::error::fail_on_critical_error);
        return true;
    case Fault::Kind::short_write: break;
    }
    return false;
}

// Enters a service that answers with a DOS code: true, with the answer, when a fault takes it.
bool faulted(Call call, uint32_t argument, uint16_t* result) {
    return faulted(enter(call), call, argument, result);
}

dos::Handle new_handle(uint8_t access) {
    dos::Handle handle = first_handle;
    while (open_files.count(handle)) ++handle;
    open_files[handle] = {access, 0};
    return handle;
}

void sync_open_handles() {
    the_machine.open_handles.clear();
    for (const auto& entry : open_files) the_machine.open_handles.push_back(entry.first);
}

std::string hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%Xh", static_cast<unsigned>(value));
    return text;
}

}  // namespace

const char* name(Call call) { return names[static_cast<size_t>(call)]; }

bool can_fail(Call call) {
    return std::find(std::begin(failing_calls), std::end(failing_calls), call) !=
           std::end(failing_calls);
}

Fault Fault::refuse(Call call, int nth, uint16_t code, uint16_t extended) {
    Fault fault{Kind::refuse, call, nth};
    fault.code = code;
    fault.extended = extended;
    return fault;
}

Fault Fault::short_write(int nth, uint16_t count) {
    Fault fault{Kind::short_write, Call::write_file, nth};
    fault.count = count;
    return fault;
}

Fault Fault::critical(Call call, int nth, dos::CriticalError error) {
    Fault fault{Kind::critical, call, nth};
    fault.error = error;
    return fault;
}

Fault Fault::from_then_on() const {
    Fault fault = *this;
    fault.persistent = true;
    return fault;
}

std::string Fault::describe() const {
    std::string text = std::string(name(call)) +
                       (nth ? " #" + std::to_string(nth) : " every call") +
                       (nth && persistent ? " and every later one" : "");
    switch (kind) {
    case Kind::refuse:
        return text + " refused with " + hex(code) +
               (extended ? ", extended " + hex(extended) : "");
    case Kind::short_write: return text + " writes only " + std::to_string(count) + " bytes";
    case Kind::critical:
        return text + " raises critical error " + hex(error.code) +
               (error.disk_marked ? " on a disk" : "") + ", attributes " +
               hex(error.device_attributes) + ", extended " + hex(error.extended_error);
    }
    return text;
}

int Machine::count(Call call) const { return static_cast<int>(calls_of({call}).size()); }

std::vector<Record> Machine::calls_of(std::initializer_list<Call> kinds) const {
    std::vector<Record> found;
    for (const Record& r : calls) {
        if (std::find(kinds.begin(), kinds.end(), r.call) != kinds.end()) found.push_back(r);
    }
    return found;
}

Machine& reset(std::vector<uint8_t> file) {
    the_machine = Machine{};
    the_machine.file = std::move(file);
    open_files.clear();
    call_counts.clear();
    last_extended = 0;
    last_critical = {};
    return the_machine;
}

Machine& machine() { return the_machine; }

int run() { return run(program_main); }

int run(const std::function<void()>& body) {
    for (const Fault& fault : the_machine.faults) check(fault);
    try {
        body();
    } catch (const Ended& ended) {
        sync_open_handles();
        the_machine.status = ended.status;
    }
    return the_machine.status;
}

}  // namespace fake

using fake::Call;
using fake::the_machine;

namespace dos {

uint16_t get_version() {
    fake::enter(Call::get_version);
    return fake::record(Call::get_version, 0, the_machine.version);
}

void install_break_handler() { fake::noted(Call::install_break_handler); }

uint8_t get_break_check() {
    fake::enter(Call::get_break_check);
    return static_cast<uint8_t>(fake::record(Call::get_break_check, 0, the_machine.break_check));
}

void set_break_check(uint8_t on) {
    fake::noted(Call::set_break_check, on);
    the_machine.break_check = on;
}

void install_critical_error_handler() { fake::noted(Call::install_critical_error_handler); }

void end_program(uint8_t status) {
    fake::noted(Call::end_program, status);
    throw fake::Ended{status};
}

uint16_t get_command_tail(char* out) {
    fake::enter(Call::get_command_tail);
    const std::string& tail = the_machine.tail;
    size_t length = std::min<size_t>({tail.find_first_of(std::string("\r\0", 2)), tail.size(),
                                      size_t{dos::command_tail_capacity}});
    std::memcpy(out, tail.data(), length);
    return fake::record(Call::get_command_tail, 0, static_cast<uint16_t>(length));
}

uint16_t code_segment() {
    fake::enter(Call::code_segment);
    return fake::record(Call::code_segment, 0, fake::code_segment);
}

uint16_t get_disk_free_space(uint8_t drive) {
    uint16_t result;
    if (fake::faulted(Call::get_disk_free_space, drive, &result)) return result;
    bool valid = drive == drive_c && the_machine.drive_c;
    return fake::record(Call::get_disk_free_space, drive,
                        valid ? fake::sectors_per_cluster : invalid_drive);
}

uint16_t open_file(const char* path, uint8_t access, Handle* handle) {
    uint16_t result;
    if (fake::faulted(Call::open_file, access, &result)) return result;
    if (!the_machine.drive_c || !the_machine.folder || std::strcmp(path, fake::save_path) != 0) {
        return fake::refuse(Call::open_file, access, error::path_not_found);
    }
    if (!the_machine.file_exists) {
        return fake::refuse(Call::open_file, access, error::file_not_found);
    }
    if (access > read_write) return fake::refuse(Call::open_file, access, error::invalid_access);
    if (the_machine.read_only_file && access != read_only) {
        return fake::refuse(Call::open_file, access, error::access_denied);
    }
    *handle = fake::new_handle(access);
    return fake::record(Call::open_file, access, ok);
}

uint16_t create_file(const char* path, uint16_t attributes, Handle* handle) {
    uint16_t result;
    if (fake::faulted(Call::create_file, attributes, &result)) return result;
    if (!the_machine.drive_c || !the_machine.folder || std::strcmp(path, fake::save_path) != 0) {
        return fake::refuse(Call::create_file, attributes, error::path_not_found);
    }
    if (the_machine.file_exists && the_machine.read_only_file) {
        return fake::refuse(Call::create_file, attributes, error::access_denied);
    }
    if (!the_machine.file_exists) the_machine.file.clear();  // an existing file is kept whole
    the_machine.file_exists = true;
    *handle = fake::new_handle(read_write);
    return fake::record(Call::create_file, attributes, ok);
}

uint16_t get_device_info(Handle handle, uint16_t* info) {
    uint16_t result;
    if (fake::faulted(Call::get_device_info, handle, &result)) return result;
    if (handle == standard_input) {
        *info = the_machine.stdin_info;
    } else if (handle == standard_output) {
        *info = the_machine.stdout_info;
    } else if (fake::open_files.count(handle)) {
        *info = the_machine.file_device_info;
    } else {
        return fake::refuse(Call::get_device_info, handle, error::invalid_handle);
    }
    return fake::record(Call::get_device_info, handle, ok);
}

uint16_t set_device_info(Handle handle, uint16_t info) {
    uint16_t result;
    if (fake::faulted(Call::set_device_info, info, &result)) return result;
    if (!fake::open_files.count(handle)) {
        return fake::refuse(Call::set_device_info, info, error::invalid_handle);
    }
    if (info & device_raw) the_machine.raw_mode_set = true;
    return fake::record(Call::set_device_info, info, ok);
}

uint16_t move_pointer(Handle handle, uint32_t offset) {
    uint16_t result;
    if (fake::faulted(Call::move_pointer, offset, &result)) return result;
    auto open = fake::open_files.find(handle);
    if (open == fake::open_files.end()) {
        return fake::refuse(Call::move_pointer, offset, error::invalid_handle);
    }
    open->second.position = offset;
    return fake::record(Call::move_pointer, offset, ok);
}

uint16_t write_file(Handle handle, const void* bytes, uint16_t count, uint16_t* written) {
    const fake::Fault* fault = fake::enter(Call::write_file);
    uint16_t result;
    if (fake::faulted(fault, Call::write_file, handle, &result)) return result;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    uint16_t n = fault ? std::min(fault->count, count) : count;  // only a short write is left
    if (handle == standard_output) {
        the_machine.stdout_file.append(reinterpret_cast<const char*>(data), n);
        *written = n;
        return fake::record(Call::write_file, handle, ok);
    }
    auto open = fake::open_files.find(handle);
    if (open == fake::open_files.end()) {
        return fake::refuse(Call::write_file, handle, error::invalid_handle);
    }
    if (open->second.access == read_only) {
        return fake::refuse(Call::write_file, handle, error::access_denied);
    }
    std::vector<uint8_t>& file = the_machine.file;
    uint32_t position = open->second.position;
    if (file.size() < position + n) file.resize(position + n, 0);
    std::copy(data, data + n, file.begin() + position);
    open->second.position = position + n;
    *written = n;
    return fake::record(Call::write_file, handle, ok);
}

uint16_t close_file(Handle handle) {
    uint16_t result;
    if (fake::faulted(Call::close_file, handle, &result)) return result;
    if (!fake::open_files.erase(handle)) {
        return fake::refuse(Call::close_file, handle, error::invalid_handle);
    }
    return fake::record(Call::close_file, handle, ok);
}

uint16_t get_extended_error() {
    fake::enter(Call::get_extended_error);
    return fake::record(Call::get_extended_error, 0, fake::last_extended);
}

void disk_reset() { fake::noted(Call::disk_reset); }

CriticalError last_critical_error() { return fake::last_critical; }

void console_output(char c) {
    fake::noted(Call::console_output, static_cast<uint8_t>(c));
    the_machine.console += c;
}

void flush_and_read_key() { fake::noted(Call::flush_and_read_key); }

void flush_keys() { fake::noted(Call::flush_keys); }

void idle(uint16_t steps) { fake::noted(Call::idle, steps); }

void get_cursor(uint8_t* column, uint8_t* columns) {
    fake::enter(Call::get_cursor);
    *column = the_machine.cursor_column;
    *columns = the_machine.columns;
    fake::record(Call::get_cursor, 0, 0);
}

void screen_output(char c) {
    fake::noted(Call::screen_output, static_cast<uint8_t>(c));
    the_machine.screen += c;
}

}  // namespace dos
