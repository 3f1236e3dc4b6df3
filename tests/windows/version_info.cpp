// Prints a program's version resource as Explorer's Properties read it, one
// "name=value" line each, in UTF-8: the fixed file and product versions, then
// the strings of the resource's first translation. Status 1 when it has none.
#include <windows.h>

#include <stdio.h>

namespace {

void print_utf8(const wchar_t* name, const wchar_t* value) {
    char line[1024];
    int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, line, sizeof line, nullptr, nullptr);
    if (length == 0) return;
    line[length - 1] = '=';
    WideCharToMultiByte(CP_UTF8, 0, value, -1, line + length, sizeof line - length, nullptr,
                        nullptr);
    printf("%s\n", line);
}

void print_version(const wchar_t* name, DWORD high, DWORD low) {
    wchar_t value[64];
    swprintf(value, 64, L"%u.%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
    print_utf8(name, value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    static BYTE data[1 << 16];
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0 || size > sizeof data || !GetFileVersionInfoW(argv[1], 0, size, data)) return 1;
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    if (!VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
    print_version(L"fixed FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    print_version(L"fixed ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    WORD* translation;
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < 4) {
        return 1;
    }
    const wchar_t* names[] = {L"ProductName",     L"ProductVersion", L"FileVersion",
                              L"FileDescription", L"LegalCopyright", L"OriginalFilename"};
    for (const wchar_t* name : names) {
        wchar_t key[128];
        swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 name);
        wchar_t* value;
        if (VerQueryValueW(data, key, reinterpret_cast<void**>(&value), &length) && length > 0) {
            print_utf8(name, value);
        }
    }
    return 0;
}
