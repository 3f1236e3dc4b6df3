// The mapping of Windows errors onto DOS answers, rule by rule: what passes
// through, what becomes access denied with its extended error, what is a
// hardware error and what a short write, and that no error reads as success.
#include <windows.h>

#include <gtest/gtest.h>

#include "system/windows/win32_error.h"

namespace {

using win32::Kind;

struct Case {
    DWORD error;
    Kind kind;
    uint16_t code;  // written out as DOS numbers them, not through the layer's names
    uint16_t extended;
    uint8_t critical_code;
};

// clang-format off
const Case cases[] = {
    // Windows kept DOS's codes: they pass through, code and extended error alike.
    {ERROR_FILE_NOT_FOUND,       Kind::refusal,     0x02, 0x02, 0},
    {ERROR_PATH_NOT_FOUND,       Kind::refusal,     0x03, 0x03, 0},
    {ERROR_TOO_MANY_OPEN_FILES,  Kind::refusal,     0x04, 0x04, 0},
    {ERROR_ACCESS_DENIED,        Kind::refusal,     0x05, 0x05, 0},
    {ERROR_INVALID_HANDLE,       Kind::refusal,     0x06, 0x06, 0},
    {ERROR_NOT_ENOUGH_MEMORY,    Kind::refusal,     0x08, 0x08, 0},
    {ERROR_INVALID_ACCESS,       Kind::refusal,     0x0C, 0x0C, 0},
    {ERROR_FILE_EXISTS,          Kind::refusal,     0x50, 0x50, 0},
    {ERROR_OUTOFMEMORY,          Kind::refusal,     0x08, 0x08, 0},
    // Sharing and lock violations and a full directory are access denied, told apart by 59h.
    {ERROR_SHARING_VIOLATION,    Kind::refusal,     0x05, 0x20, 0},
    {ERROR_LOCK_VIOLATION,       Kind::refusal,     0x05, 0x21, 0},
    {ERROR_CANNOT_MAKE,          Kind::refusal,     0x05, 0x52, 0},
    // 19 to 31 are INT 24h's codes plus 19; the request then fails with 53h.
    {ERROR_WRITE_PROTECT,        Kind::critical,    0x53, 0x13, 0x00},
    {ERROR_BAD_UNIT,             Kind::critical,    0x53, 0x14, 0x01},
    {ERROR_NOT_READY,            Kind::critical,    0x53, 0x15, 0x02},
    {ERROR_NOT_DOS_DISK,         Kind::critical,    0x53, 0x1A, 0x07},
    {ERROR_OUT_OF_PAPER,         Kind::critical,    0x53, 0x1C, 0x09},
    {ERROR_WRITE_FAULT,          Kind::critical,    0x53, 0x1D, 0x0A},
    {ERROR_READ_FAULT,           Kind::critical,    0x53, 0x1E, 0x0B},
    {ERROR_GEN_FAILURE,          Kind::critical,    0x53, 0x1F, 0x0C},
    {ERROR_NO_MEDIA_IN_DRIVE,    Kind::critical,    0x53, 0x15, 0x02},
    {ERROR_UNRECOGNIZED_MEDIA,   Kind::critical,    0x53, 0x1A, 0x07},
    {ERROR_DEVICE_NOT_CONNECTED, Kind::critical,    0x53, 0x14, 0x01},
    {ERROR_IO_DEVICE,            Kind::critical,    0x53, 0x1F, 0x0C},
    // A full disk, quota or size limit is a short write; other requests get a refused entry.
    {ERROR_HANDLE_DISK_FULL,     Kind::short_write, 0x05, 0x52, 0},
    {ERROR_DISK_FULL,            Kind::short_write, 0x05, 0x52, 0},
    {ERROR_FILE_TOO_LARGE,       Kind::short_write, 0x05, 0x52, 0},
    {1295,                       Kind::short_write, 0x05, 0x52, 0},  // ERROR_DISK_QUOTA_EXCEEDED
    // Windows' own codes get the nearest DOS answer, a general failure when there is none.
    {ERROR_INVALID_NAME,         Kind::refusal,     0x03, 0x03, 0},
    {ERROR_BAD_PATHNAME,         Kind::refusal,     0x03, 0x03, 0},
    {ERROR_FILENAME_EXCED_RANGE, Kind::refusal,     0x03, 0x03, 0},
    {ERROR_DIRECTORY,            Kind::refusal,     0x03, 0x03, 0},
    {ERROR_INVALID_PARAMETER,    Kind::refusal,     0x01, 0x01, 0},
    {ERROR_NEGATIVE_SEEK,        Kind::refusal,     0x01, 0x01, 0},
    {ERROR_SEEK_ON_DEVICE,       Kind::refusal,     0x01, 0x01, 0},
    {ERROR_ALREADY_EXISTS,       Kind::refusal,     0x50, 0x50, 0},
    {ERROR_PRIVILEGE_NOT_HELD,   Kind::refusal,     0x05, 0x05, 0},
    {ERROR_DELETE_PENDING,       Kind::refusal,     0x05, 0x05, 0},
    {ERROR_USER_MAPPED_FILE,     Kind::refusal,     0x05, 0x05, 0},
    {ERROR_NOT_ENOUGH_QUOTA,     Kind::refusal,     0x08, 0x08, 0},
    {ERROR_COMMITMENT_LIMIT,     Kind::refusal,     0x08, 0x08, 0},
    {ERROR_NO_SYSTEM_RESOURCES,  Kind::refusal,     0x08, 0x08, 0},
    {ERROR_FAIL_I24,             Kind::refusal,     0x1F, 0x1F, 0},
    {ERROR_NOT_FOUND,            Kind::refusal,     0x1F, 0x1F, 0},
    {0xFFFFFFFF,                 Kind::refusal,     0x1F, 0x1F, 0},
    // A failed call whose error was lost must not read as success.
    {ERROR_SUCCESS,              Kind::refusal,     0x1F, 0x1F, 0},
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
        ASSERT_NE(answer.code, 0);
        if (answer.kind == Kind::critical) {
            ASSERT_EQ(answer.code, 0x53);
            ASSERT_LE(answer.critical_code, 0x0C);
        } else {
            ASSERT_NE(answer.code, 0x53);
        }
    }
}

// Every other code below 53h is DOS's own, as is: all but 0Eh, 13h to 21h,
// 27h and 52h, which the table above answers; 53h is Windows' own again.
TEST(Win32Error, CodesBelow53hPassThrough) {
    struct Range {
        DWORD first, last;
    };
    const Range passing[] = {{0x01, 0x0D}, {0x0F, 0x12}, {0x22, 0x26}, {0x28, 0x51}};
    for (const Range& range : passing) {
        for (DWORD error = range.first; error <= range.last; ++error) {
            SCOPED_TRACE(testing::Message() << "Windows error " << error);
            win32::DosAnswer answer = win32::dos_answer(error);
            EXPECT_EQ(answer.kind, Kind::refusal);
            EXPECT_EQ(answer.code, error);
            EXPECT_EQ(answer.extended, error);
        }
    }
    EXPECT_EQ(win32::dos_answer(0x53).code, 0x1F);
}

}  // namespace
