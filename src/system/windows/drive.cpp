// Drive C on Windows. Wide API throughout, fixed buffers, no heap. The drive
// folder is made a full path once, as Windows would read it (trailing blanks
// and dots gone, relative parts resolved), and kept in the \\?\ form, so that
// the drive test and every path joined to it name the same folder, however
// long, up to what Windows takes.
#include "system/windows/drive.h"

#include "system/hosted/hosted.h"

namespace win32 {
namespace {

constexpr DWORD dos_path_room = 128;  // a DOS path below the drive: 64 characters, and more
constexpr DWORD root_capacity = path_capacity - dos_path_room;

wchar_t setting[path_capacity];
wchar_t full[path_capacity];
wchar_t drive_root[root_capacity];  // empty: no drive C is known
DWORD drive_root_length;

bool is_folder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool starts_with(const wchar_t* text, const wchar_t* start) {
    while (*start && *text == *start) ++text, ++start;
    return *start == 0;
}

// QUELVAN_DRIVE_C, else %SystemDrive%\DOSGAMES, as written; 0 when neither.
DWORD drive_setting() {
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_DRIVE_C", setting, path_capacity);
    if (length >= path_capacity) return 0;  // too long is no drive, not the default
    if (length != 0) return length;
    static constexpr wchar_t folder[] = L"\\DOSGAMES";
    constexpr DWORD folder_length = sizeof folder / sizeof folder[0];  // with its zero
    length = GetEnvironmentVariableW(L"SystemDrive", setting, path_capacity - folder_length);
    if (length == 0 || length >= path_capacity - folder_length) return 0;
    CopyMemory(setting + length, folder, sizeof folder);
    return length + folder_length - 1;
}

// `full` in the \\?\ form into drive_root: a UNC path as \\?\UNC\server\...
DWORD long_form(DWORD length) {
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = full;
    if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
        prefix = L"";
    } else if (starts_with(full, L"\\\\")) {
        prefix = L"\\\\?\\UNC\\";
        rest = full + 2;
        length -= 2;
    }
    DWORD prefix_length = 0;
    while (prefix[prefix_length]) ++prefix_length;
    if (prefix_length + length >= root_capacity) return 0;
    CopyMemory(drive_root, prefix, prefix_length * sizeof(wchar_t));
    CopyMemory(drive_root + prefix_length, rest, (length + 1) * sizeof(wchar_t));
    return prefix_length + length;
}

}  // namespace

void find_drive_c() {
    DWORD length = drive_setting();
    if (length != 0) {
        length = GetFullPathNameW(setting, path_capacity, full, nullptr);
        length = length != 0 && length < path_capacity ? long_form(length) : 0;
    }
    drive_root_length = length;
    if (length == 0) drive_root[0] = 0;
}

bool drive_c_exists() { return drive_root_length != 0 && is_folder(drive_root); }

uint16_t host_path(const char* dos_path, wchar_t* path) {
    const char* below_drive = hosted::on_drive_c(dos_path);
    if (!below_drive || drive_root_length == 0) return hosted::refuse(dos::error::path_not_found);
    DWORD length = drive_root_length;
    CopyMemory(path, drive_root, length * sizeof(wchar_t));
    if (path[length - 1] == L'\\') --length;
    int converted = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, below_drive, -1,
                                        path + length, static_cast<int>(path_capacity - length));
    return converted > 0 ? dos::ok : hosted::refuse(dos::error::path_not_found);
}

}  // namespace win32
