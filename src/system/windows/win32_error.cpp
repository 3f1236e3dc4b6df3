// Windows errors as DOS answers. Windows kept DOS's extended error codes
// below 53h, so those pass through, apart from the few that DOS reports as a
// hardware error, as access denied or as a short write; the rest of Windows'
// codes are sorted into the nearest DOS answer by one flat table.
#include "system/windows/win32_error.h"

#include <windows.h>

#include "system/dos_services.h"

namespace win32 {
namespace {

using namespace dos::error;

constexpr uint32_t first_windows_only_code = fail_on_critical_error;  // 53h is DOS's own meaning
constexpr uint32_t first_critical = ERROR_WRITE_PROTECT;  // 19..31 are INT 24h's codes plus 19
constexpr uint32_t last_critical = ERROR_GEN_FAILURE;
static_assert(ERROR_GEN_FAILURE - ERROR_WRITE_PROTECT == dos::critical::general_failure,
              "Windows keeps INT 24h's codes in order from ERROR_WRITE_PROTECT");
static_assert(ERROR_NOT_DOS_DISK - ERROR_WRITE_PROTECT == dos::critical::unknown_media &&
                  ERROR_OUT_OF_PAPER - ERROR_WRITE_PROTECT == dos::critical::out_of_paper,
              "INT 24h's codes");

static_assert(ERROR_WRITE_PROTECT == hosted::first_critical_extended,
              "Windows tells a critical error as DOS's 59h does");

using hosted::critical;
using hosted::refusal;

// Outside a write, a full disk is DOS's refusal of a directory entry.
constexpr DosAnswer full_disk = {Kind::short_write, access_denied, dos::extended::cannot_make_entry,
                                 0};

struct Entry {
    uint32_t error;
    DosAnswer answer;
};

// clang-format off
constexpr Entry table[] = {
    {ERROR_SHARING_VIOLATION,      refusal(access_denied, dos::extended::sharing_violation)},
    {ERROR_LOCK_VIOLATION,         refusal(access_denied, dos::extended::lock_violation)},
    {ERROR_CANNOT_MAKE,            refusal(access_denied, dos::extended::cannot_make_entry)},
    {ERROR_OUTOFMEMORY,            refusal(insufficient_memory, insufficient_memory)},
    {ERROR_HANDLE_DISK_FULL,       full_disk},
    {ERROR_DISK_FULL,              full_disk},
    {ERROR_FILE_TOO_LARGE,         full_disk},
    {error_disk_quota_exceeded,    full_disk},
    {ERROR_INVALID_NAME,           refusal(path_not_found, path_not_found)},
    {ERROR_BAD_PATHNAME,           refusal(path_not_found, path_not_found)},
    {ERROR_FILENAME_EXCED_RANGE,   refusal(path_not_found, path_not_found)},
    {ERROR_DIRECTORY,              refusal(path_not_found, path_not_found)},
    {ERROR_INVALID_PARAMETER,      refusal(invalid_function, invalid_function)},
    {ERROR_NEGATIVE_SEEK,          refusal(invalid_function, invalid_function)},
    {ERROR_SEEK_ON_DEVICE,         refusal(invalid_function, invalid_function)},
    {ERROR_ALREADY_EXISTS,         refusal(file_exists, file_exists)},
    {ERROR_PRIVILEGE_NOT_HELD,     refusal(access_denied, access_denied)},
    {ERROR_DELETE_PENDING,         refusal(access_denied, access_denied)},
    {ERROR_USER_MAPPED_FILE,       refusal(access_denied, access_denied)},
    {ERROR_NOT_ENOUGH_QUOTA,       refusal(insufficient_memory, insufficient_memory)},
    {ERROR_COMMITMENT_LIMIT,       refusal(insufficient_memory, insufficient_memory)},
    {ERROR_NO_SYSTEM_RESOURCES,    refusal(insufficient_memory, insufficient_memory)},
    {ERROR_NO_MEDIA_IN_DRIVE,      critical(dos::critical::not_ready)},
    {ERROR_UNRECOGNIZED_MEDIA,     critical(dos::critical::unknown_media)},
    {ERROR_DEVICE_NOT_CONNECTED,   critical(dos::critical::unknown_unit)},
    {ERROR_IO_DEVICE,              critical(dos::critical::general_failure)},
};
// clang-format on

}  // namespace

DosAnswer dos_answer(uint32_t error) {
    for (const Entry& entry : table) {
        if (entry.error == error) return entry.answer;
    }
    if (error >= first_critical && error <= last_critical) {
        return critical(static_cast<uint8_t>(error - first_critical));
    }
    // A failed call that names no error must still fail.
    if (error == ERROR_SUCCESS || error >= first_windows_only_code) {
        return refusal(general_failure, general_failure);
    }
    return refusal(static_cast<uint16_t>(error), static_cast<uint16_t>(error));
}

}  // namespace win32
