// Drive C on Windows: a folder, from QUELVAN_DRIVE_C or %SystemDrive%\DOSGAMES,
// and DOS paths on it as wide Windows paths.
#ifndef QUELVAN_SYSTEM_WINDOWS_DRIVE_H
#define QUELVAN_SYSTEM_WINDOWS_DRIVE_H

#include <windows.h>

#include <stdint.h>

namespace win32 {

constexpr DWORD path_capacity = 32768;  // wide characters of the longest path Windows takes

void find_drive_c();
bool drive_c_exists();

// "C:\DIR\FILE" onto the drive folder; Windows finds names in any letter case
// itself. Returns 0 or the DOS code of the refusal.
uint16_t host_path(const char* dos_path, wchar_t* path);

}  // namespace win32

#endif
