// POSIX errors as DOS answers, by one flat table. A full disk is a short
// write, since DOS reports the count, not an error; what DOS has no answer
// for is a general failure.
#include "system/posix/posix_error.h"

#include <errno.h>

namespace posix {
namespace {

using namespace dos::error;
using hosted::critical;
using hosted::DosAnswer;
using hosted::refusal;

// Outside a write, the host's answer for a full disk stays a general failure.
constexpr DosAnswer full_disk = {hosted::Kind::short_write, general_failure, general_failure, 0};

struct Entry {
    int error;
    DosAnswer answer;
};

// clang-format off
constexpr Entry table[] = {
    {ENOENT,       refusal(file_not_found)},
    {ENOTDIR,      refusal(path_not_found)},
    {ELOOP,        refusal(path_not_found)},
    {ENAMETOOLONG, refusal(path_not_found)},
    {EMFILE,       refusal(too_many_open_files)},
    {ENFILE,       refusal(too_many_open_files)},
    {EACCES,       refusal(access_denied)},
    {EPERM,        refusal(access_denied)},
    {EISDIR,       refusal(access_denied)},
    {ETXTBSY,      refusal(access_denied)},
    {EBADF,        refusal(invalid_handle)},
    {ENOMEM,       refusal(insufficient_memory)},
    {ESPIPE,       refusal(invalid_function)},
    {EINVAL,       refusal(invalid_function)},
    {EROFS,        critical(dos::critical::write_protect)},
    {ENXIO,        critical(dos::critical::unknown_unit)},
    {ENODEV,       critical(dos::critical::unknown_unit)},
    {EIO,          critical(dos::critical::general_failure)},
    {ENOSPC,       full_disk},
    {EDQUOT,       full_disk},
    {EFBIG,        full_disk},
};
// clang-format on

}  // namespace

DosAnswer dos_answer(int error) {
    for (const Entry& entry : table) {
        if (entry.error == error) return entry.answer;
    }
    return refusal(general_failure);
}

DosAnswer write_answer(int error, bool read_only) {
    return error == EBADF && read_only ? refusal(access_denied) : dos_answer(error);
}

}  // namespace posix
