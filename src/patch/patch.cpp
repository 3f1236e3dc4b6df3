// Patches one player's record in the save file: probe, open for update, 19
// four-byte writes, close. Nothing is read, buffered, retried or undone; each
// refusal of DOS is turned into its failure by the tables below.
#include "patch/patch.h"

#include "report/report.h"
#include "system/dos_services.h"

namespace {

using namespace report;
namespace error = dos::error;

struct __attribute__((packed)) PatchRow {  // packed: the DOS program counts its bytes
    uint8_t table_offset;                  // 1-based position within the player's record
    int32_t patch_value;
};

// The tables keep their columns.
// clang-format off
constexpr PatchRow patch_table[] = {
    { 93,     200}, { 97,     200},
    {181,       1}, {185,       1}, {189,       1}, {193,       1},
    {197,       1}, {201,       1}, {205,       1}, {209,       1},
    {213, 1000000}, {217, 1000000}, {221, 1000000}, {225, 1000000},
    {229, 1000000}, {233, 1000000}, {237, 1000000}, {241, 1000000},
    {253,       3},
};
// clang-format on
constexpr uint8_t patch_rows = sizeof patch_table / sizeof patch_table[0];
static_assert(patch_rows == 19, "patch table rows");
static_assert(patch_table[patch_rows - 1].table_offset - 1 + 4 == record_end,
              "the last row ends the record's fields");
static_assert(report::step::numbers_grow(patch_rows),
              "step numbers grow in the order the steps run");

// How a refusal becomes a failure: some failures depend on what service 59h
// adds, and DOS before 3.0 cannot be asked.
enum class Decide : uint8_t {
    fixed,             // always `failure`
    by_sharing,        // "Permission denied" on a sharing or lock violation, else access error
    by_missing_entry,  // "Too many files" when no directory entry could be made, else access error
};

struct Rule {
    uint16_t dos_code;  // `any_code` matches every code; it ends each table
    Decide decide;
    FailureCode failure;  // for `Decide::fixed`
};

constexpr uint16_t any_code = 0xFFFF;
// clang-format off
constexpr Rule sharing_rule = {error::access_denied, Decide::by_sharing, path_file_access_error};

constexpr Rule probe_open_rules[] = {
    {error::path_not_found,      Decide::fixed, path_not_found},
    {error::too_many_open_files, Decide::fixed, too_many_files},
    sharing_rule,
    {error::insufficient_memory, Decide::fixed, out_of_memory},
    {any_code,                   Decide::fixed, file_not_found},
};
constexpr Rule update_open_rules[] = {  // access denied reaches it only on the read-only attempt
    {error::path_not_found,      Decide::fixed, path_not_found},
    {error::too_many_open_files, Decide::fixed, too_many_files},
    sharing_rule,
    {error::insufficient_memory, Decide::fixed, out_of_memory},
    {any_code,                   Decide::fixed, path_file_access_error},
};
constexpr Rule open_after_creation_rules[] = {
    {error::file_not_found,      Decide::fixed, file_not_found},
    sharing_rule,
    {error::insufficient_memory, Decide::fixed, out_of_memory},
    {any_code,                   Decide::fixed, path_file_access_error},
};
constexpr Rule creation_rules[] = {
    {error::file_not_found,      Decide::fixed,            file_not_found},
    {error::access_denied,       Decide::by_missing_entry, path_file_access_error},
    {any_code,                   Decide::fixed,            path_file_access_error},
};
constexpr Rule drive_test_rules[] = {{any_code, Decide::fixed, device_unavailable}};
constexpr Rule pointer_move_rules[] = {{any_code, Decide::fixed, bad_record_number}};
constexpr Rule write_and_close_rules[] = {{any_code, Decide::by_sharing, path_file_access_error}};

// clang-format on

struct CriticalRule {
    uint8_t code;
    bool on_disk_only;
    FailureCode failure;
};

// Tried in order after the sharing and write-protect cases; the rest is an I/O error.
// clang-format off
constexpr CriticalRule critical_rules[] = {
    {dos::critical::unknown_unit,  false, device_unavailable},
    {dos::critical::out_of_paper,  false, out_of_paper},
    {dos::critical::write_fault,   false, device_fault},
    {dos::critical::not_ready,     true,  disk_not_ready},
    {dos::critical::unknown_media, true,  disk_media_error},
    {dos::critical::not_ready,     false, device_timeout},
};
// clang-format on

bool extended_error_available() { return dos::has_extended_error(dos::get_version()); }

bool is_sharing(uint16_t extended) {
    return extended == dos::extended::sharing_violation ||
           extended == dos::extended::lock_violation;
}

FailureCode critical_failure() {
    dos::CriticalError critical = dos::last_critical_error();
    if (is_sharing(critical.extended_error)) return permission_denied;
    if (critical.code == dos::critical::write_protect) {
        dos::disk_reset();
        return permission_denied;
    }
    bool on_disk =
        critical.disk_marked || (critical.device_attributes & dos::critical::attributes_disk_bit);
    for (const CriticalRule& rule : critical_rules) {
        if (rule.code == critical.code && (on_disk || !rule.on_disk_only)) return rule.failure;
    }
    return device_io_error;
}

// Decided at once, while the extended error still belongs to the refusal.
FailureCode failure_for(uint16_t code, const Rule* rules) {
    if (code == error::fail_on_critical_error) return critical_failure();
    while (rules->dos_code != code && rules->dos_code != any_code) ++rules;
    switch (rules->decide) {
    case Decide::by_sharing:
        return extended_error_available() && is_sharing(dos::get_extended_error())
                   ? permission_denied
                   : rules->failure;
    case Decide::by_missing_entry:
        return !extended_error_available() ||
                       dos::get_extended_error() == dos::extended::cannot_make_entry
                   ? too_many_files
                   : rules->failure;
    case Decide::fixed: break;
    }
    return rules->failure;
}

[[noreturn]] void fail_with(uint16_t code, const Rule* rules) {
    fatal_failure(failure_for(code, rules));
}

// The free-space count reads the whole FAT, so it meets the disk's errors too.
void require_drive_c() {
    uint16_t answer = dos::get_disk_free_space(dos::drive_c);
    if (answer == dos::invalid_drive || answer == error::fail_on_critical_error)
        fail_with(answer, drive_test_rules);
}

// The one owner of the save file's handle: it tells the end what is open, so
// that no road can leave the file open.
class SaveFile {
public:
    uint16_t open(dos::Access access) {
        uint16_t code = dos::open_file(save_file_path, access, &handle_);
        if (code == dos::ok) opened();
        return code;
    }

    // The layer's create never truncates, so a file that reappears since a
    // failed open stays whole.
    uint16_t create() {
        uint16_t code = dos::create_file(save_file_path, 0, &handle_);
        if (code == dos::ok) file_opened(handle_);
        return code;
    }

    void close() {
        uint16_t code = dos::close_file(handle_);
        if (code == dos::ok) {
            file_closed();
            return;
        }
        FailureCode failure = failure_for(code, write_and_close_rules);
        abandon();
        fatal_failure(failure);
    }

    // Closed without a look at the answer: a failure is on its way already.
    void abandon() {
        dos::close_file(handle_);
        file_closed();
    }

    void move_to(uint32_t offset) {
        uint16_t code = dos::move_pointer(handle_, offset);
        if (code != dos::ok) fail_with(code, pointer_move_rules);
    }

    uint16_t write(const uint8_t (&bytes)[4]) {
        uint16_t written;
        uint16_t code = dos::write_file(handle_, bytes, sizeof bytes, &written);
        if (code != dos::ok) fail_with(code, write_and_close_rules);
        return written;
    }

private:
    // A character device at the save path is switched to raw mode, as DOS
    // programs do before writing binary data to one.
    void opened() {
        file_opened(handle_);
        uint16_t info;
        if (dos::get_device_info(handle_, &info) == dos::ok && (info & dos::device_is_char)) {
            dos::set_device_info(
                handle_, static_cast<uint16_t>((info & dos::device_flags) | dos::device_raw));
        }
    }

    dos::Handle handle_ = 0;
};

// Steps `access` down once an open is denied: read and write, then write
// only, then read only; false when there is nothing weaker to try.
bool weaken(dos::Access* access) {
    switch (*access) {
    case dos::read_write: *access = dos::write_only; return true;
    case dos::write_only: *access = dos::read_only; return true;
    case dos::read_only: break;
    }
    return false;
}

void probe_save_file(SaveFile& file) {
    require_drive_c();
    uint16_t code = file.open(dos::read_only);
    if (code != dos::ok) fail_with(code, probe_open_rules);
    file.close();
}

void open_for_update(SaveFile& file) {
    require_drive_c();
    dos::Access access = dos::read_write;
    bool created = false;
    for (;;) {
        uint16_t code = file.open(access);
        if (code == dos::ok) return;
        if (code == error::access_denied && weaken(&access)) continue;
        if (code == error::file_not_found && !created) {  // vanished since the probe
            code = file.create();
            if (code != dos::ok) fail_with(code, creation_rules);
            file.close();
            created = true;
            continue;
        }
        fail_with(code, created ? open_after_creation_rules : update_open_rules);
    }
}

// Where the last write left the file; not known right after the open.
struct FilePosition {
    uint32_t offset = 0;
    bool known = false;
};

void write_row(SaveFile& file, uint32_t record_base, const PatchRow& row, FilePosition& at) {
    uint32_t offset = record_base + row.table_offset - 1u;  // the table's positions are 1-based
    if (!at.known || at.offset != offset) file.move_to(offset);
    uint32_t value = static_cast<uint32_t>(row.patch_value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    uint16_t written = file.write(bytes);
    if (written < sizeof bytes) {
        file.abandon();
        fatal_failure(disk_full);
    }
    at = {offset + written, true};
}

}  // namespace

void patch_player_record(uint8_t player) {
    SaveFile file;
    enter_step(step::probe_save_file);
    probe_save_file(file);
    enter_step(step::open_for_update);
    open_for_update(file);

    uint32_t record_base = uint32_t{player} * record_stride;
    FilePosition at;
    for (uint8_t row = 0; row < patch_rows; ++row) {
        enter_step(step::patch_row(row));
        write_row(file, record_base, patch_table[row], at);
    }
    enter_step(step::close_save_file);
    file.close();
}
