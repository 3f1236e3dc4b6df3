// The Windows layer's own calls, as the core makes them: a create on a save
// file that is there opens it whole; arguments in any code page; the long
// form of every path on drive C; drive errors wine never gives, made by
// stand-ins, reported as disk errors. The test is linked with the layer and
// the core's patch; the layer's wmain reads the drive from QUELVAN_DRIVE_C
// and hands over to program_main here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "patch/patch.h"
#include "report/report.h"
#include "system/dos_services.h"
#include "system/windows/console.h"
#include "system/windows/drive.h"

// The layer's entries in the program's import table: a test puts its own
// stand-in there for a while.
extern "C" {
extern decltype(&CreateFileW) __imp_CreateFileW;
extern decltype(&GetFileAttributesW) __imp_GetFileAttributesW;
extern decltype(&WriteFile) __imp_WriteFile;
}

namespace {

const auto real_create_file = __imp_CreateFileW;
const auto real_file_attributes = __imp_GetFileAttributesW;
const auto real_write_file = __imp_WriteFile;

template <typename Function>
class StandIn {
public:
    StandIn(Function* slot, Function stand_in) : slot_(slot), saved_(*slot) { put(stand_in); }
    ~StandIn() { put(saved_); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

private:
    void put(Function function) {
        DWORD protection;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        *slot_ = function;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    }

    Function* slot_;
    Function saved_;
};

std::vector<std::wstring> paths_seen;

HANDLE WINAPI recording_create(LPCWSTR path, DWORD access, DWORD sharing,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE model) {
    paths_seen.emplace_back(path);
    return real_create_file(path, access, sharing, security, disposition, flags, model);
}

DWORD WINAPI recording_attributes(LPCWSTR path) {
    paths_seen.emplace_back(path);
    return real_file_attributes(path);
}

DWORD refusal;  // the error the refusing stand-ins give

HANDLE WINAPI refusing_create(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
}

// Only writes to a file are refused: the report still reaches its pipe.
BOOL WINAPI refusing_write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD done,
                           LPOVERLAPPED overlapped) {
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return real_write_file(file, bytes, count, done, overlapped);
    }
    SetLastError(refusal);
    return FALSE;
}

constexpr wchar_t refused_run[] = L"--refused-run";  // the child's first argument
constexpr char save_dos_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";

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

// Every path that the layer hands Windows on drive C is in the \\?\ form, a
// share's as \\?\UNC\: wine takes long paths without it, Windows does not.
TEST(WindowsLayer, EveryPathOnDriveCIsInTheLongForm) {
    const std::wstring root = drive_folder();
    ASSERT_FALSE(root.empty()) << "QUELVAN_DRIVE_C names no folder";
    const std::wstring deep = root + L"\\" + std::wstring(100, L'd') + L"\\" +
                              std::wstring(100, L'e') + L"\\" + std::wstring(100, L'f');
    struct Case {
        std::wstring setting;
        std::wstring folder;  // as every path must name it
    };
    // clang-format off
    const Case cases[] = {
        {root,                            L"\\\\?\\" + root},
        {root + L"\\",                  L"\\\\?\\" + root},
        {root + L"\\sub\\..",         L"\\\\?\\" + root},
        {deep,                            L"\\\\?\\" + deep},  // beyond MAX_PATH
        {L"\\\\?\\" + root,         L"\\\\?\\" + root},  // already long: kept once
        {L"\\\\server\\share\\games", L"\\\\?\\UNC\\server\\share\\games"},
    };
    // clang-format on
    const std::wstring save = L"\\DOOMDATA\\DOOMSAV0.DSG";
    for (const Case& c : cases) {
        std::string setting(c.setting.begin(), c.setting.end());
        SCOPED_TRACE("QUELVAN_DRIVE_C=" + setting);
        ASSERT_TRUE(SetEnvironmentVariableW(L"QUELVAN_DRIVE_C", c.setting.c_str()));
        win32::find_drive_c();
        StandIn<decltype(&CreateFileW)> create(&__imp_CreateFileW, recording_create);
        StandIn<decltype(&GetFileAttributesW)> attributes(&__imp_GetFileAttributesW,
                                                          recording_attributes);
        struct Service {
            const char* name;
            std::wstring path;  // what it must hand over
            uint16_t (*call)(dos::Handle*);
        };
        const Service services[] = {
            {"drive test", c.folder,
             [](dos::Handle*) { return dos::get_disk_free_space(dos::drive_c); }},
            {"open to read", c.folder + save,
             [](dos::Handle* h) { return dos::open_file(save_dos_path, dos::read_only, h); }},
            {"open to update", c.folder + save,
             [](dos::Handle* h) { return dos::open_file(save_dos_path, dos::read_write, h); }},
            {"create", c.folder + save,
             [](dos::Handle* h) { return dos::create_file(save_dos_path, 0, h); }},
        };
        for (const Service& service : services) {
            paths_seen.clear();
            dos::Handle handle = 0;
            uint16_t code = service.call(&handle);
            if (code == dos::ok && service.path != c.folder) dos::close_file(handle);
            ASSERT_FALSE(paths_seen.empty()) << service.name << " handed Windows no path";
            for (std::wstring path : paths_seen) {
                if (service.path == c.folder && path.size() > 1 && path.back() == L'\\') {
                    path.pop_back();  // the folder may keep its separator
                }
                EXPECT_TRUE(path == service.path)
                    << service.name << " handed over " << std::string(path.begin(), path.end());
            }
        }
    }
    SetEnvironmentVariableW(L"QUELVAN_DRIVE_C", root.c_str());
    win32::find_drive_c();
}

// Line ends shown, for a failing test's message.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

// What a run of the core's patch that meets a refusal shows, in a child
// that is this program: the report and the status.
struct RefusedRun {
    DWORD status;
    std::string output;
};

RefusedRun run_refused(const wchar_t* call, DWORD error) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return {~DWORD{0}, "no path of this program"};
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" " + refused_run + L" " + call +
                        L" " + std::to_wstring(error);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return {~DWORD{0}, "no pipe"};
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = write_end;
    startup.hStdError = nul;
    PROCESS_INFORMATION child = {};
    BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &child);
    CloseHandle(write_end);
    CloseHandle(nul);
    RefusedRun run = {~DWORD{0}, {}};
    if (started) {
        char buffer[512];
        DWORD read;
        while (ReadFile(read_end, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            run.output.append(buffer, read);
        }
        if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(child.hProcess, &run.status);
        } else {
            TerminateProcess(child.hProcess, 1);
        }
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    CloseHandle(read_end);
    return run;
}

// A drive that is not ready and media that Windows cannot read are disk
// errors, on the probe's open and on a write alike: the report names the
// disk, never a device, and the save file stays as it was.
TEST(WindowsLayer, DriveErrorsGiveTheirDiskMessages) {
    const std::wstring root = drive_folder();
    ASSERT_FALSE(root.empty()) << "QUELVAN_DRIVE_C names no folder";
    CreateDirectoryW((root + L"\\DOOMDATA").c_str(), nullptr);
    const std::wstring path = root + L"\\DOOMDATA\\DOOMSAV0.DSG";
    std::vector<uint8_t> before(1144);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_TRUE(put_file(path, before));

    struct Case {
        const wchar_t* call;  // the request that meets the error
        DWORD error;
        const char* text;
        uint16_t step;
    };
    // clang-format off
    const Case cases[] = {
        {L"open",  ERROR_NOT_READY,          "Disk not ready",   report::step::probe_save_file},
        {L"open",  ERROR_UNRECOGNIZED_MEDIA, "Disk-media error", report::step::probe_save_file},
        {L"open",  ERROR_NO_MEDIA_IN_DRIVE,  "Disk not ready",   report::step::probe_save_file},
        {L"write", ERROR_NOT_READY,          "Disk not ready",   report::step::patch_row(0)},
        {L"write", ERROR_UNRECOGNIZED_MEDIA, "Disk-media error", report::step::patch_row(0)},
        {L"write", ERROR_NOT_DOS_DISK,       "Disk-media error", report::step::patch_row(0)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.call[0] == L'o' ? "open" : "write") << ", error " << c.error);
        RefusedRun run = run_refused(c.call, c.error);
        char step[8];
        std::snprintf(step, sizeof step, "%04X", c.step);
        const std::regex report(std::string("\r\n") + c.text +
                                " in module QUELVAN  at address [0-9A-F]{4}:" + step + "\r\n");
        EXPECT_TRUE(std::regex_match(run.output, report))
            << "the run showed: " << shown(run.output);
        EXPECT_EQ(run.status, 255u);
        EXPECT_EQ(file_bytes(path), before);
    }
}

// The child of run_refused: the patch of player 2, with the one request refused.
[[noreturn]] void refused_run_child(const wchar_t* call, DWORD error) {
    refusal = error;
    const bool write = std::wcscmp(call, L"write") == 0;
    StandIn<decltype(&CreateFileW)> create(&__imp_CreateFileW,
                                           write ? real_create_file : refusing_create);
    StandIn<decltype(&WriteFile)> writes(&__imp_WriteFile,
                                         write ? refusing_write : real_write_file);
    report::start_up();
    patch_player_record(2);
    report::normal_end();
}

}  // namespace

extern "C" void program_main() {
    if (__argc == 4 && std::wcscmp(__wargv[1], refused_run) == 0) {
        refused_run_child(__wargv[2], static_cast<DWORD>(std::wcstoul(__wargv[3], nullptr, 10)));
    }
    testing::InitGoogleTest(&__argc, __wargv);
    dos::end_program(static_cast<uint8_t>(RUN_ALL_TESTS()));
}
