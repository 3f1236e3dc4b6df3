// Patches one player's record in the save file: probe, open for update, 19
// four-byte writes, close. Nothing is read, buffered, retried or undone; each
// refusal of DOS is turned into its failure by the tables below.
#include "patch/patch.h"

#include "report/report.h"
#include "system/dos_services.h"

namespace {

using namespace report;

constexpr char save_file_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";
constexpr uint8_t drive_c = 3;
constexpr float record_stride = 286.0f;

enum Access : uint8_t { read_only = 0, write_only = 1, read_write = 2 };

struct PatchRow {
    uint16_t table_offset;  // 1-based position within the player's record
    int32_t patch_value;
};

constexpr PatchRow patch_table[] = {
    { 93,     200}, { 97,     200},
    {181,       1}, {185,       1}, {189,       1}, {193,       1},
    {197,       1}, {201,       1}, {205,       1}, {209,       1},
    {213, 1000000}, {217, 1000000}, {221, 1000000}, {225, 1000000},
    {229, 1000000}, {233, 1000000}, {237, 1000000}, {241, 1000000},
    {253,       3},
};
static_assert(sizeof patch_table / sizeof patch_table[0] == 19, "patch table rows");

// How a DOS code refusing a request becomes a failure. The last rule of each
// table matches any code.
constexpr uint16_t any_code = 0xFFFF;
constexpr uint8_t by_sharing = 0xF0;          // 70 on a sharing or lock violation, else 75
constexpr uint8_t by_directory_entry = 0xF1;  // 67 when no directory entry could be made, else 75

struct Rule {
    uint16_t dos_code;
    uint8_t failure;
};

constexpr Rule probe_open_rules[] = {
    {3, path_not_found}, {4, too_many_files}, {5, by_sharing}, {8, out_of_memory},
    {any_code, file_not_found},
};
constexpr Rule update_open_rules[] = {  // 5 reaches it only on the read-only attempt
    {3, path_not_found}, {4, too_many_files}, {5, by_sharing}, {8, out_of_memory},
    {any_code, path_file_access_error},
};
constexpr Rule open_after_creation_rules[] = {
    {2, file_not_found}, {5, by_sharing}, {8, out_of_memory},
    {any_code, path_file_access_error},
};
constexpr Rule creation_rules[] = {
    {2, file_not_found}, {5, by_directory_entry}, {any_code, path_file_access_error},
};
constexpr Rule pointer_move_rules[] = {{any_code, bad_record_number}};
constexpr Rule write_and_close_rules[] = {{any_code, by_sharing}};

struct CriticalRule {
    uint8_t code;
    bool on_disk_only;
    FailureCode failure;
};

// Tried in order after the sharing and write-protect cases; the rest is an I/O error.
constexpr CriticalRule critical_rules[] = {
    {0x01, false, device_unavailable},
    {0x09, false, out_of_paper},
    {0x0A, false, device_fault},
    {0x02, true,  disk_not_ready},
    {0x07, true,  disk_media_error},
    {0x02, false, device_timeout},
};

constexpr uint16_t sharing_violation = 0x20;
constexpr uint16_t lock_violation = 0x21;
constexpr uint16_t cannot_make_directory_entry = 0x52;
constexpr uint16_t write_protected = 0x00;
constexpr uint16_t device_header_disk_bit = 0x0080;

bool is_sharing(uint16_t extended) {
    return extended == sharing_violation || extended == lock_violation;
}

FailureCode critical_failure() {
    dos::CriticalError error = dos::last_critical_error();
    if (is_sharing(error.extended_error)) return permission_denied;
    if (error.code == write_protected) {
        dos::disk_reset();
        return permission_denied;
    }
    bool on_disk = error.disk_marked || (error.device_attributes & device_header_disk_bit);
    for (const CriticalRule& rule : critical_rules) {
        if (rule.code == error.code && (on_disk || !rule.on_disk_only)) return rule.failure;
    }
    return device_io_error;
}

// Decided at once, while the extended error still belongs to the refusal.
FailureCode failure_for(uint16_t code, const Rule* rules) {
    if (code == dos::error::fail_on_critical_error) return critical_failure();
    while (rules->dos_code != code && rules->dos_code != any_code) ++rules;
    switch (rules->failure) {
    case by_sharing:
        return extended_error_available() && is_sharing(dos::get_extended_error())
                   ? permission_denied
                   : path_file_access_error;
    case by_directory_entry:
        return !extended_error_available() ||
                       dos::get_extended_error() == cannot_make_directory_entry
                   ? too_many_files
                   : path_file_access_error;
    default:
        return static_cast<FailureCode>(rules->failure);
    }
}

[[noreturn]] void refused(uint16_t code, const Rule* rules) { fatal_failure(failure_for(code, rules)); }

void test_drive() {
    if (dos::get_disk_free_space(drive_c) == 0xFFFF) fatal_failure(device_unavailable);
}

// A character device at the save path is switched to raw mode, as DOS
// programs do before writing binary data to one.
void after_open(dos::Handle handle) {
    file_opened(handle);
    uint16_t info;
    if (dos::get_device_info(handle, &info) == dos::ok && (info & dos::device_is_char)) {
        dos::set_device_info(handle, static_cast<uint16_t>((info & 0x00FF) | dos::device_raw));
    }
}

void close_save_file(dos::Handle handle) {
    uint16_t code = dos::close_file(handle);
    if (code == dos::ok) {
        file_closed();
        return;
    }
    FailureCode failure = failure_for(code, write_and_close_rules);
    dos::close_file(handle);
    file_closed();
    fatal_failure(failure);
}

void probe_save_file() {
    test_drive();
    dos::Handle handle;
    uint16_t code = dos::open_file(save_file_path, read_only, &handle);
    if (code != dos::ok) refused(code, probe_open_rules);
    after_open(handle);
    close_save_file(handle);
}

dos::Handle open_for_update() {
    test_drive();
    uint8_t access = read_write;
    bool created = false;
    for (;;) {
        dos::Handle handle;
        uint16_t code = dos::open_file(save_file_path, access, &handle);
        if (code == dos::ok) {
            after_open(handle);
            return handle;
        }
        if (code == 5 && access != read_only) {
            --access;
        } else if (code == 2 && !created) {
            // The file vanished since the probe. The layer's create never
            // truncates, so a file that reappears meanwhile stays whole.
            code = dos::create_file(save_file_path, 0, &handle);
            if (code != dos::ok) refused(code, creation_rules);
            file_opened(handle);
            close_save_file(handle);
            created = true;
        } else {
            refused(code, created ? open_after_creation_rules : update_open_rules);
        }
    }
}

// Nearest whole number, ties to even; false outside the signed 32-bit range.
bool to_position(float value, int32_t* position) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return false;
    int32_t whole = static_cast<int32_t>(value);
    float fraction = value - static_cast<float>(whole);
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1))) ++whole;
    if (fraction < -0.5f || (fraction == -0.5f && (whole & 1))) --whole;
    *position = whole;
    return true;
}

}  // namespace

void patch_player_record(float player_number) {
    enter_step(step::probe_save_file);
    probe_save_file();
    enter_step(step::open_for_update);
    dos::Handle handle = open_for_update();

    float record_base = player_number * record_stride;
    uint32_t file_position = 0;
    bool position_known = false;  // not right after the open
    for (uint8_t row = 0; row < sizeof patch_table / sizeof patch_table[0]; ++row) {
        enter_step(step::patch_row(row));
        int32_t position;
        if (!to_position(record_base + static_cast<float>(patch_table[row].table_offset), &position)) {
            fatal_failure(overflow);
        }
        if (position < 1) fatal_failure(bad_record_number);
        uint32_t offset = static_cast<uint32_t>(position - 1);
        if (!position_known || file_position != offset) {
            uint16_t code = dos::move_pointer(handle, offset);
            if (code != dos::ok) refused(code, pointer_move_rules);
        }
        uint32_t value = static_cast<uint32_t>(patch_table[row].patch_value);
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        uint16_t written;
        uint16_t code = dos::write_file(handle, bytes, sizeof bytes, &written);
        if (code != dos::ok) refused(code, write_and_close_rules);
        if (written < sizeof bytes) {
            dos::close_file(handle);
            file_closed();
            fatal_failure(disk_full);
        }
        file_position = offset + written;
        position_known = true;
    }
    enter_step(step::close_save_file);
    close_save_file(handle);
}
