// Drive C on Windows. Wide API throughout, fixed buffers, no heap.
#include "system/windows/drive.h"

#include "system/hosted.h"

namespace win32 {
namespace {

wchar_t drive_root[path_capacity];  // empty: no drive C is known
DWORD drive_root_length;

bool is_folder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// QUELVAN_DRIVE_C, else %SystemDrive%\DOSGAMES; too long for the buffer is no drive.
void find_drive_c() {
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_DRIVE_C", drive_root, path_capacity);
    if (length >= path_capacity) {
        length = 0;
    } else if (length == 0) {
        static constexpr wchar_t folder[] = L"\\DOSGAMES";
        constexpr DWORD folder_length = sizeof folder / sizeof folder[0];  // with its zero
        length = GetEnvironmentVariableW(L"SystemDrive", drive_root, path_capacity - folder_length);
        if (length == 0 || length >= path_capacity - folder_length) {
            length = 0;
        } else {
            CopyMemory(drive_root + length, folder, sizeof folder);
            length += folder_length - 1;
        }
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
    if (path[length - 1] == L'\\' || path[length - 1] == L'/') --length;
    int converted = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, below_drive, -1,
                                        path + length, static_cast<int>(path_capacity - length));
    return converted > 0 ? dos::ok : hosted::refuse(dos::error::path_not_found);
}

}  // namespace win32
