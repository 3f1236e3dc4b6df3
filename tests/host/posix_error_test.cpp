// The mapping of POSIX errors onto DOS answers, rule by rule: what is a
// refusal and with which code, what is a hardware error, what a short write,
// the read-only handle that only a write tells apart, and that no error reads
// as success.
#include <errno.h>

#include <gtest/gtest.h>

#include "system/dos_services.h"
#include "system/posix/posix_error.h"

namespace {

using hosted::Kind;

struct Case {
    int error;
    Kind kind;
    uint16_t code;
    uint16_t extended;
    uint8_t critical_code;
};

namespace error = dos::error;
namespace critical = dos::critical;
constexpr uint16_t fail = error::fail_on_critical_error;

// clang-format off
const Case cases[] = {
    {ENOENT,       Kind::refusal,     error::file_not_found,      0x02, 0},
    {ENOTDIR,      Kind::refusal,     error::path_not_found,      0x03, 0},
    {ELOOP,        Kind::refusal,     error::path_not_found,      0x03, 0},
    {ENAMETOOLONG, Kind::refusal,     error::path_not_found,      0x03, 0},
    {EMFILE,       Kind::refusal,     error::too_many_open_files, 0x04, 0},
    {ENFILE,       Kind::refusal,     error::too_many_open_files, 0x04, 0},
    {EACCES,       Kind::refusal,     error::access_denied,       0x05, 0},
    {EPERM,        Kind::refusal,     error::access_denied,       0x05, 0},
    {EISDIR,       Kind::refusal,     error::access_denied,       0x05, 0},
    {ETXTBSY,      Kind::refusal,     error::access_denied,       0x05, 0},
    {EBADF,        Kind::refusal,     error::invalid_handle,      0x06, 0},
    {ENOMEM,       Kind::refusal,     error::insufficient_memory, 0x08, 0},
    {ESPIPE,       Kind::refusal,     error::invalid_function,    0x01, 0},
    {EINVAL,       Kind::refusal,     error::invalid_function,    0x01, 0},
    // Hardware errors: INT 24h's code, 59h's code 13h above it.
    {EROFS,        Kind::critical,    fail,                       0x13, critical::write_protect},
    {ENXIO,        Kind::critical,    fail,                       0x14, critical::unknown_unit},
    {ENODEV,       Kind::critical,    fail,                       0x14, critical::unknown_unit},
    {EIO,          Kind::critical,    fail,                       0x1F, critical::general_failure},
    // A full disk, quota or size limit shortens a write and fails anything else.
    {ENOSPC,       Kind::short_write, error::general_failure,     0x1F, 0},
    {EDQUOT,       Kind::short_write, error::general_failure,     0x1F, 0},
    {EFBIG,        Kind::short_write, error::general_failure,     0x1F, 0},
    // No DOS answer, and no error at all: a general failure, never success.
    {EAGAIN,       Kind::refusal,     error::general_failure,     0x1F, 0},
    {EINTR,        Kind::refusal,     error::general_failure,     0x1F, 0},
    {EOVERFLOW,    Kind::refusal,     error::general_failure,     0x1F, 0},
    {0,            Kind::refusal,     error::general_failure,     0x1F, 0},
    {-1,           Kind::refusal,     error::general_failure,     0x1F, 0},
};
// clang-format on

TEST(PosixError, EachRuleGivesItsDosAnswer) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.error);
        hosted::DosAnswer answer = posix::dos_answer(c.error);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.extended, c.extended);
        EXPECT_EQ(answer.critical_code, c.critical_code);
    }
}

// Over every errno the system has: a refusal is never 0, and never 53h, which
// the core reads as a request failed on a critical error.
TEST(PosixError, NoErrorReadsAsSuccessOrAsAStrayCriticalError) {
    for (int error = 0; error < 4096; ++error) {
        SCOPED_TRACE(testing::Message() << "errno " << error);
        hosted::DosAnswer answer = posix::dos_answer(error);
        ASSERT_NE(answer.code, dos::ok);
        ASSERT_EQ(answer.code == fail, answer.kind == Kind::critical);
        if (answer.kind == Kind::critical) {
            ASSERT_LE(answer.critical_code, critical::general_failure);
        }
    }
}

// EBADF on a write is access denied for a handle opened to read, as DOS
// says, and stays an invalid handle otherwise; other errors are as ever.
TEST(PosixError, ReadOnlyHandleOnlyChangesABadDescriptor) {
    EXPECT_EQ(posix::write_answer(EBADF, true).code, error::access_denied);
    EXPECT_EQ(posix::write_answer(EBADF, true).extended, error::access_denied);
    EXPECT_EQ(posix::write_answer(EBADF, false).code, error::invalid_handle);
    EXPECT_EQ(posix::write_answer(EIO, true).kind, Kind::critical);
    EXPECT_EQ(posix::write_answer(ENOSPC, true).kind, Kind::short_write);
}

}  // namespace
