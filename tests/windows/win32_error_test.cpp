// The mapping of Windows errors onto DOS answers, rule by rule: what passes
// through, what becomes access denied with its extended error, what is a
// hardware error and what a short write, and that no error reads as success.
#include <windows.h>

#include <gtest/gtest.h>

#include "system/dos_services.h"
#include "system/windows/win32_error.h"

namespace {

using win32::Kind;

struct Case {
    DWORD error;
    Kind kind;
    uint16_t code;
    uint16_t extended;
    uint8_t critical_code;
};

namespace error = dos::error;
namespace extended = dos::extended;
namespace critical = dos::critical;
constexpr uint16_t fail = error::fail_on_critical_error;

// clang-format off
const Case cases[] = {
    // Windows kept DOS's codes: they pass through, code and extended error alike.
    {ERROR_FILE_NOT_FOUND,       Kind::refusal,     error::file_not_found,      error::file_not_found,      0},
    {ERROR_PATH_NOT_FOUND,       Kind::refusal,     error::path_not_found,      error::path_not_found,      0},
    {ERROR_TOO_MANY_OPEN_FILES,  Kind::refusal,     error::too_many_open_files, error::too_many_open_files, 0},
    {ERROR_ACCESS_DENIED,        Kind::refusal,     error::access_denied,       error::access_denied,       0},
    {ERROR_INVALID_HANDLE,       Kind::refusal,     error::invalid_handle,      error::invalid_handle,      0},
    {ERROR_NOT_ENOUGH_MEMORY,    Kind::refusal,     error::insufficient_memory, error::insufficient_memory, 0},
    {ERROR_INVALID_ACCESS,       Kind::refusal,     error::invalid_access,      error::invalid_access,      0},
    {ERROR_FILE_EXISTS,          Kind::refusal,     error::file_exists,         error::file_exists,         0},
    {ERROR_OUTOFMEMORY,          Kind::refusal,     error::insufficient_memory, error::insufficient_memory, 0},
    // Sharing and lock violations and a full directory are access denied, told apart by 59h.
    {ERROR_SHARING_VIOLATION,    Kind::refusal,     error::access_denied, extended::sharing_violation, 0},
    {ERROR_LOCK_VIOLATION,       Kind::refusal,     error::access_denied, extended::lock_violation,    0},
    {ERROR_CANNOT_MAKE,          Kind::refusal,     error::access_denied, extended::cannot_make_entry, 0},
    // 19 to 31 are INT 24h's codes plus 19; the request then fails with 53h.
    {ERROR_WRITE_PROTECT,        Kind::critical,    fail, ERROR_WRITE_PROTECT,  critical::write_protect},
    {ERROR_BAD_UNIT,             Kind::critical,    fail, ERROR_BAD_UNIT,       critical::unknown_unit},
    {ERROR_NOT_READY,            Kind::critical,    fail, ERROR_NOT_READY,      critical::not_ready},
    {ERROR_NOT_DOS_DISK,         Kind::critical,    fail, ERROR_NOT_DOS_DISK,   critical::unknown_media},
    {ERROR_OUT_OF_PAPER,         Kind::critical,    fail, ERROR_OUT_OF_PAPER,   critical::out_of_paper},
    {ERROR_WRITE_FAULT,          Kind::critical,    fail, ERROR_WRITE_FAULT,    critical::write_fault},
    {ERROR_GEN_FAILURE,          Kind::critical,    fail, ERROR_GEN_FAILURE,    critical::general_failure},
    {ERROR_NO_MEDIA_IN_DRIVE,    Kind::critical,    fail, ERROR_NOT_READY,      critical::not_ready},
    {ERROR_IO_DEVICE,            Kind::critical,    fail, ERROR_GEN_FAILURE,    critical::general_failure},
    // A full disk, quota or size limit is a short write; other requests get a refused entry.
    {ERROR_HANDLE_DISK_FULL,     Kind::short_write, error::access_denied, extended::cannot_make_entry, 0},
    {ERROR_DISK_FULL,            Kind::short_write, error::access_denied, extended::cannot_make_entry, 0},
    {ERROR_FILE_TOO_LARGE,       Kind::short_write, error::access_denied, extended::cannot_make_entry, 0},
    {win32::error_disk_quota_exceeded,
                                 Kind::short_write, error::access_denied, extended::cannot_make_entry, 0},
    // Windows' own codes get the nearest DOS answer, a general failure when there is none.
    {ERROR_INVALID_NAME,         Kind::refusal,     error::path_not_found,   error::path_not_found,   0},
    {ERROR_FILENAME_EXCED_RANGE, Kind::refusal,     error::path_not_found,   error::path_not_found,   0},
    {ERROR_NEGATIVE_SEEK,        Kind::refusal,     error::invalid_function, error::invalid_function, 0},
    {ERROR_ALREADY_EXISTS,       Kind::refusal,     error::file_exists,      error::file_exists,      0},
    {ERROR_FAIL_I24,             Kind::refusal,     error::general_failure,  error::general_failure,  0},
    {ERROR_NOT_FOUND,            Kind::refusal,     error::general_failure,  error::general_failure,  0},
    {0xFFFFFFFF,                 Kind::refusal,     error::general_failure,  error::general_failure,  0},
    // A failed call whose error was lost must not read as success.
    {ERROR_SUCCESS,              Kind::refusal,     error::general_failure,  error::general_failure,  0},
};
// clang-format on

TEST(Win32Error, EachRuleGivesItsDosAnswer) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Windows error " << c.error);
        win32::DosAnswer answer = win32::dos_answer(c.error);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.extended, c.extended);
        if (c.kind == Kind::critical) {
            EXPECT_EQ(answer.critical_code, c.critical_code);
        }
    }
}

// Over every code Windows has: a refusal is never 0, and never 53h, which the
// core reads as a request failed on a critical error; a critical answer
// always carries a code INT 24h can have.
TEST(Win32Error, NoErrorReadsAsSuccessOrAsAStrayCriticalError) {
    for (DWORD error = 0; error < 16000; ++error) {
        win32::DosAnswer answer = win32::dos_answer(error);
        SCOPED_TRACE(testing::Message() << "Windows error " << error);
        ASSERT_NE(answer.code, dos::ok);
        if (answer.kind == Kind::critical) {
            ASSERT_EQ(answer.code, fail);
            ASSERT_LE(answer.critical_code, critical::general_failure);
        } else {
            ASSERT_NE(answer.code, fail);
        }
    }
}

// Every other code below 53h is DOS's own, as is: the boundary holds on both sides.
TEST(Win32Error, CodesBelow53hPassThrough) {
    for (DWORD error = 1; error < error::fail_on_critical_error; ++error) {
        bool special = error == ERROR_OUTOFMEMORY || error == ERROR_HANDLE_DISK_FULL ||
                       error == ERROR_CANNOT_MAKE ||
                       (error >= ERROR_WRITE_PROTECT && error <= ERROR_LOCK_VIOLATION);
        if (special) continue;
        SCOPED_TRACE(testing::Message() << "Windows error " << error);
        win32::DosAnswer answer = win32::dos_answer(error);
        EXPECT_EQ(answer.kind, Kind::refusal);
        EXPECT_EQ(answer.code, error);
        EXPECT_EQ(answer.extended, error);
    }
    EXPECT_EQ(win32::dos_answer(error::fail_on_critical_error).code, error::general_failure);
}

}  // namespace
