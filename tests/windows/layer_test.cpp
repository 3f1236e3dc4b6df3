// The Windows layer's own create, called as the core calls it, on a save file
// that is there: it must open the file whole, never cut it. The test is
// linked with the layer, whose wmain reads the drive from QUELVAN_DRIVE_C
// and hands over to program_main here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/dos_services.h"
#include "system/windows/console.h"

namespace {

std::wstring drive_folder() {
    wchar_t folder[1024];
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_DRIVE_C", folder, 1024);
    return length < 1024 ? std::wstring(folder, length) : std::wstring();
}

bool put_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return done && written == bytes.size();
}

std::vector<uint8_t> file_bytes(const std::wstring& path) {
    std::vector<uint8_t> bytes(4096);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

TEST(WindowsLayer, CreateOpensAFileThatIsThereWhole) {
    const std::wstring root = drive_folder();
    ASSERT_FALSE(root.empty()) << "QUELVAN_DRIVE_C names no folder";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\DOOMDATA").c_str(), nullptr);
    const std::wstring path = root + L"\\DOOMDATA\\DOOMSAV0.DSG";
    std::vector<uint8_t> before(1280);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(put_file(path, before));

    dos::Handle handle = 0;
    ASSERT_EQ(dos::create_file("C:\\DOOMDATA\\DOOMSAV0.DSG", 0, &handle), dos::ok);
    EXPECT_EQ(dos::close_file(handle), dos::ok);
    EXPECT_EQ(file_bytes(path), before);
}

// An argument converts to the console's page as DOS would see it, whatever
// the page. UTF-7 refuses the no-best-fit flag (wine's UTF-8 takes it), so
// its rows need the retry without the flag; "2" never vanishes.
TEST(WindowsLayer, ArgumentsKeepTheirDigitsInEveryCodePage) {
    struct Case {
        UINT page;
        std::wstring argument;
        int room;
        std::string bytes;
    };
    const Case cases[] = {
        {437, L"2", 8, "2"},
        {437, L"2\xFF12", 8, "2?"},                      // a full-width 2 is no digit
        {CP_UTF8, L"2", 8, "2"},
        {CP_UTF8, L"2\xFF12", 8, "2\xEF\xBC\x92"},
        {CP_UTF8, L"2\xFF12", 2, "2?"},                  // no room: the ASCII stays
        {CP_UTF7, L"2", 8, "2"},
        {CP_UTF7, L"2\xFF12", 8, "2+/xI-"},
        {CP_UTF7, L"2\xFF12", 3, "2?"},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        int length = win32::oem_argument(c.page, c.argument.c_str(),
                                         static_cast<int>(c.argument.size()), out, c.room);
        EXPECT_EQ(std::string(out, length > 0 ? length : 0), c.bytes)
            << "page " << c.page << ", room " << c.room;
    }
}

}  // namespace

extern "C" void program_main() {
    testing::InitGoogleTest(&__argc, __wargv);
    dos::end_program(static_cast<uint8_t>(RUN_ALL_TESTS()));
}
