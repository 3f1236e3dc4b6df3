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
#include "report/start_up.h"
#include "system/dos_services.h"
#include "system/windows/console.h"
#include "system/windows/drive.h"

#include "facts.h"
#include "stand_in.h"

// The layer's entries in the program's import table: a test puts its own
// stand-in there for a while.
extern "C" {
extern decltype(&CreateFileW) __imp_CreateFileW;
extern decltype(&GetFileAttributesW) __imp_GetFileAttributesW;
extern decltype(&WriteFile) __imp_WriteFile;
extern decltype(&GetConsoleProcessList) __imp_GetConsoleProcessList;
extern decltype(&GetConsoleMode) __imp_GetConsoleMode;
extern decltype(&ReadConsoleInputW) __imp_ReadConsoleInputW;
}

namespace {

const auto real_create_file = __imp_CreateFileW;
const auto real_file_attributes = __imp_GetFileAttributesW;
const auto real_write_file = __imp_WriteFile;
const auto real_console_mode = __imp_GetConsoleMode;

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

// A child of run_child puts its stand-ins in before the layer's wmain runs,
// as QUELVAN_LAYER_CHILD says: "processes=N", the processes that share its
// console, or "write=ERROR", how WriteFile on standard output fails (0: it
// succeeds having taken nothing). Its looks at files and its key reads
// show on standard output as [look PATH] and [key].
constexpr wchar_t child_setting[] = L"QUELVAN_LAYER_CHILD";
DWORD console_processes;
DWORD write_error;

void mark(const std::string& text) {
    DWORD done;
    real_write_file(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                    &done, nullptr);
}

void mark_look(LPCWSTR path) {
    std::wstring wide(path);
    mark("[look " + std::string(wide.begin(), wide.end()) + "]\r\n");
}

HANDLE WINAPI marking_create(LPCWSTR path, DWORD access, DWORD sharing,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE model) {
    mark_look(path);
    return real_create_file(path, access, sharing, security, disposition, flags, model);
}

DWORD WINAPI marking_attributes(LPCWSTR path) {
    mark_look(path);
    return real_file_attributes(path);
}

DWORD WINAPI counted_processes(LPDWORD list, DWORD size) {
    if (console_processes == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    for (DWORD i = 0; i < size && i < console_processes; ++i) list[i] = GetCurrentProcessId() + i;
    return console_processes;
}

// Standard input (NUL) passes for the console, so the key read goes on.
BOOL WINAPI console_input_mode(HANDLE handle, LPDWORD mode) {
    if (handle != GetStdHandle(STD_INPUT_HANDLE)) return real_console_mode(handle, mode);
    *mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    return TRUE;
}

BOOL WINAPI one_key(HANDLE, PINPUT_RECORD record, DWORD, LPDWORD count) {
    mark("[key]");
    *record = {};
    record->EventType = KEY_EVENT;
    record->Event.KeyEvent.bKeyDown = TRUE;
    record->Event.KeyEvent.wVirtualKeyCode = 'X';
    record->Event.KeyEvent.uChar.UnicodeChar = L'x';
    *count = 1;
    return TRUE;
}

BOOL WINAPI failing_output(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD done,
                           LPOVERLAPPED overlapped) {
    if (file != GetStdHandle(STD_OUTPUT_HANDLE)) {
        return real_write_file(file, bytes, count, done, overlapped);
    }
    *done = 0;
    if (write_error == 0) return TRUE;
    SetLastError(write_error);
    return FALSE;
}

bool put_child_stand_ins() {
    wchar_t setting[64];
    DWORD length = GetEnvironmentVariableW(child_setting, setting, 64);
    if (length == 0 || length >= 64) return false;
    const std::wstring mode(setting, length);
    const auto number = [&mode](const std::wstring& name) {
        return static_cast<DWORD>(std::wcstoul(mode.c_str() + name.size(), nullptr, 10));
    };
    if (mode.rfind(L"processes=", 0) == 0) {
        console_processes = number(L"processes=");
        new StandIn<decltype(&GetConsoleProcessList)>(&__imp_GetConsoleProcessList,
                                                      counted_processes);
        new StandIn<decltype(&GetConsoleMode)>(&__imp_GetConsoleMode, console_input_mode);
        new StandIn<decltype(&ReadConsoleInputW)>(&__imp_ReadConsoleInputW, one_key);
        new StandIn<decltype(&CreateFileW)>(&__imp_CreateFileW, marking_create);
        new StandIn<decltype(&GetFileAttributesW)>(&__imp_GetFileAttributesW, marking_attributes);
    } else if (mode.rfind(L"write=", 0) == 0) {
        write_error = number(L"write=");
        new StandIn<decltype(&WriteFile)>(&__imp_WriteFile, failing_output);
    }
    return true;
}

// Before wmain: the layer decides how to start before program_main runs.
const bool child_stand_ins_put = put_child_stand_ins();

constexpr wchar_t refused_run[] = L"--refused-run";  // the child's first argument
constexpr char save_dos_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";

std::wstring drive_folder() {
    wchar_t folder[1024];
    DWORD length = GetEnvironmentVariableW(L"QUELVAN_DRIVE_C", folder, 1024);
    return length < 1024 ? std::wstring(folder, length) : std::wstring();
}

// A folder of the test's own below the drive, as drive C of the children it
// starts, so that tests run side by side do not share a save file.
class DriveOfItsOwn {
public:
    explicit DriveOfItsOwn(const wchar_t* name) : shared_(drive_folder()) {
        if (shared_.empty()) return;
        root = shared_ + L"\\" + name;
        CreateDirectoryW(root.c_str(), nullptr);
        CreateDirectoryW((root + L"\\DOOMDATA").c_str(), nullptr);
        SetEnvironmentVariableW(L"QUELVAN_DRIVE_C", root.c_str());
    }
    ~DriveOfItsOwn() {
        if (!shared_.empty()) SetEnvironmentVariableW(L"QUELVAN_DRIVE_C", shared_.c_str());
    }
    DriveOfItsOwn(const DriveOfItsOwn&) = delete;
    DriveOfItsOwn& operator=(const DriveOfItsOwn&) = delete;

    std::wstring root;

private:
    std::wstring shared_;
};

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
    const DriveOfItsOwn drive(L"drive-errors");
    ASSERT_FALSE(drive.root.empty()) << "QUELVAN_DRIVE_C names no folder";
    const std::wstring path = drive.root + L"\\DOOMDATA\\DOOMSAV0.DSG";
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

// The patched bytes of `before`, from the tests' facts.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, int player) {
    for (const facts::Row& row : facts::rows) {
        uint32_t at = player * facts::record_stride + row.offset;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(row.value >> (8 * i));
    }
    return bytes;
}

std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[512];
    DWORD read;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    return text;
}

struct ChildRun {
    bool ended;
    DWORD status;
    std::string output;  // what reached the pipe, when standard output was one
    std::string errors;
};

// This program's path, or that of `program` in its folder.
std::wstring program_path(const wchar_t* program = nullptr) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return {};
    std::wstring path(self, length);
    return program ? path.substr(0, path.rfind(L'\\') + 1) + program : path;
}

// This program again, started as quelvan.exe would be: `arguments` after its
// name, the stand-ins `mode` names (see put_child_stand_ins), standard input
// NUL, standard output and error the handles given or pipes. One that has
// not ended within 10 s is ended. `program` in this program's folder runs in
// its place where given.
ChildRun run_child(const std::wstring& arguments, const wchar_t* mode, HANDLE output = nullptr,
                   HANDLE errors = nullptr, const wchar_t* program = nullptr) {
    ChildRun run = {false, ~DWORD{0}, {}, {}};
    const std::wstring path = program_path(program);
    if (path.empty()) return run;
    std::wstring line = L"\"" + path + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE pipes[2][2] = {};  // read and write ends, for output and errors
    for (auto& pipe : pipes) {
        if (!CreatePipe(&pipe[0], &pipe[1], &inherited, 65536)) return run;
        SetHandleInformation(pipe[0], HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = output ? output : pipes[0][1];
    startup.hStdError = errors ? errors : pipes[1][1];
    SetEnvironmentVariableW(child_setting, *mode ? mode : nullptr);
    PROCESS_INFORMATION child = {};
    BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &child);
    SetEnvironmentVariableW(child_setting, nullptr);
    CloseHandle(pipes[0][1]);
    CloseHandle(pipes[1][1]);
    CloseHandle(nul);
    if (started) {
        run.ended = WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0;
        if (!run.ended) TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &run.status);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        run.output = read_all(pipes[0][0]);
        run.errors = read_all(pipes[1][0]);
    }
    CloseHandle(pipes[0][0]);
    CloseHandle(pipes[1][0]);
    return run;
}

// Started with no argument in a console that no other process shares, as
// from Explorer, it patches nothing: the usage, a line on where to run it,
// then a key so the window can be read. From a shell's console, or with an
// argument, it patches as ever.
TEST(WindowsLayer, AConsoleOfItsOwnWithNoArgumentPatchesNothing) {
    const DriveOfItsOwn drive(L"console-of-its-own");
    ASSERT_FALSE(drive.root.empty()) << "QUELVAN_DRIVE_C names no folder";
    const std::wstring path = drive.root + L"\\DOOMDATA\\DOOMSAV0.DSG";
    std::vector<uint8_t> before(facts::save_size);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 11 + 7);
    const ChildRun help = run_child(L"--help", L"");
    ASSERT_EQ(help.status, 0u);
    ASSERT_FALSE(help.output.empty());

    struct Case {
        const wchar_t* processes;  // the stand-in's setting
        const wchar_t* arguments;
        int player;  // patched, or -1: the usage and a key
    };
    // clang-format off
    const Case cases[] = {
        {L"processes=1", L"",  -1},
        {L"processes=2", L"",   0},  // cmd or PowerShell shares it
        {L"processes=0", L"",   0},  // no console at all
        {L"processes=1", L"2",  2},  // a shortcut with an argument
        {L"processes=2", L"2",  2},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::wstring trace =
            std::wstring(c.processes) + L", arguments \"" + c.arguments + L"\"";
        SCOPED_TRACE(std::string(trace.begin(), trace.end()));
        ASSERT_TRUE(put_file(path, before));
        const ChildRun run = run_child(c.arguments, c.processes);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.errors, "");
        if (c.player < 0) {
            ASSERT_EQ(run.output.compare(0, help.output.size(), help.output), 0)
                << "the run showed: " << shown(run.output);
            const std::string rest = run.output.substr(help.output.size());
            const std::regex line("[^\r\n]{0,79}command-line[^\r\n]*Command Prompt or PowerShell"
                                  "[^\r\n]*\r\n\\[key\\]");
            EXPECT_TRUE(std::regex_match(rest, line) && rest.size() <= 79 + 2 + 5)
                << "after the usage: " << shown(rest);
            EXPECT_EQ(file_bytes(path), before);
        } else {
            EXPECT_NE(run.output.find("[look "), std::string::npos) << "drive C was not looked at";
            EXPECT_EQ(run.output.find("[key]"), std::string::npos) << "a key was read";
            EXPECT_EQ(file_bytes(path), patched(before, c.player));
        }
    }
}

// Each message goes out in one write, on the console and elsewhere alike, so
// that two runs' messages never cut into each other's lines; the prompt
// joins the report it follows, and the line end after the key is its own. On
// the console a write never goes past the end of the cursor's line.
// The whole program runs, with each write shown as <BYTES>.
TEST(WindowsLayer, EachMessageIsOneWrite) {
    const DriveOfItsOwn drive(L"one-write");  // no save file
    ASSERT_FALSE(drive.root.empty()) << "QUELVAN_DRIVE_C names no folder";
    const std::string range = "PLEASE ENTER A VALID PLAYER NUMBER\\.\\.\\.\r\n";
    const std::string report =
        "\r\nFile not found in module QUELVAN  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
    struct Case {
        const wchar_t* mode;
        const wchar_t* arguments;
        DWORD status;
        std::string writes;  // a pattern
    };
    // clang-format off
    const Case cases[] = {
        {L"",           L"7", 0,   "<" + range + ">"},
        {L"",           L"2", 255, "<" + report + ">"},
        {L"console=0",  L"7", 0,   "<" + range + ">"},
        {L"console=50", L"7", 0,   "<\r\n" + range + ">"},  // no room: a line end first
        // It fills the line: the wrap comes before the line end, as on DOS.
        {L"console=43", L"7", 0,   "<" + range.substr(0, range.size() - 2) + "><\r\n>"},
        {L"console=0",  L"2", 255, "<" + report + "\r\nHit any key to return to system>"
                                   "\\[key\\]<\r\n>"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::wstring trace =
            std::wstring(L"mode \"") + c.mode + L"\", argument " + c.arguments;
        SCOPED_TRACE(std::string(trace.begin(), trace.end()));
        const ChildRun run =
            run_child(c.arguments, c.mode, nullptr, nullptr, L"quelvan_marked_writes.exe");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(std::regex_match(run.output, std::regex(c.writes)))
            << "the writes: " << shown(run.output);
    }
}

// The system's words for `error`, without the line end and full stop.
std::string system_text(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    return std::string(text, length);
}

// Option output that cannot be written is an error: status 1 and, where
// standard error takes it, one line that names it. A reader that has gone
// is no error. A write that takes nothing must end the writing too.
TEST(WindowsLayer, OptionOutputThatCannotBeWrittenEndsWithAnError) {
    const DriveOfItsOwn drive(L"option-output");
    ASSERT_FALSE(drive.root.empty()) << "QUELVAN_DRIVE_C names no folder";
    const std::wstring unwritable = drive.root + L"\\read-only-output";
    ASSERT_TRUE(put_file(unwritable, {}));
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const auto read_only = [&] {
        return CreateFileW(unwritable.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, OPEN_EXISTING, 0, nullptr);
    };
    enum class Output { read_only_file, gone_reader, pipe };
    struct Case {
        const char* name;
        Output output;
        bool errors_unwritable;
        const wchar_t* mode;
        DWORD status;
        bool error_line;
        DWORD named;  // the error the line names (5: access denied, 112: disk full), 0: any
    };
    // clang-format off
    const Case cases[] = {
        {"a handle opened to read only", Output::read_only_file, false, L"",         1, true,  5},
        {"standard error as unwritable", Output::read_only_file, true,  L"",         1, false, 0},
        {"a pipe whose reader has gone", Output::gone_reader,    false, L"",         0, false, 0},
        {"a full disk",                  Output::pipe,           false, L"write=112", 1, true, 112},
        {"a write that takes nothing",   Output::pipe,           false, L"write=0",  1, true,  0},
    };
    // clang-format on
    for (const wchar_t* option : {L"--help", L"--version"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (option[2] == L'h' ? "--help, " : "--version, ")
                                            << c.name);
            HANDLE output = nullptr;
            if (c.output == Output::read_only_file) output = read_only();
            if (c.output == Output::gone_reader) {
                HANDLE reader;
                ASSERT_TRUE(CreatePipe(&reader, &output, &inherited, 0));
                CloseHandle(reader);
            }
            HANDLE errors = c.errors_unwritable ? read_only() : nullptr;
            const ChildRun run = run_child(option, c.mode, output, errors);
            if (output) CloseHandle(output);
            if (errors) CloseHandle(errors);
            ASSERT_TRUE(run.ended) << "the child went on for 10 s";
            EXPECT_EQ(run.status, c.status);
            if (!c.error_line) {
                EXPECT_EQ(run.errors, "");
                continue;
            }
            const std::regex error_line("quelvan: write error: [^\r\n]+\r\n");
            EXPECT_TRUE(std::regex_match(run.errors, error_line))
                << "standard error: " << shown(run.errors);
            if (c.named != 0) {
                const std::string text = system_text(c.named);
                ASSERT_FALSE(text.empty());
                EXPECT_NE(run.errors.find(text), std::string::npos)
                    << "the line does not name \"" << text << "\": " << shown(run.errors);
            }
        }
    }
    EXPECT_EQ(file_bytes(unwritable), std::vector<uint8_t>{});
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

// A child of run_child goes on as the program would: the patch of the
// player its tail names, 0 without one.
[[noreturn]] void started_child() {
    char tail[dos::command_tail_capacity];
    uint16_t length = dos::get_command_tail(tail);
    report::start_up();
    patch_player_record(length >= 2 ? static_cast<uint8_t>(tail[1] - '0') : 0);
    report::normal_end();
}

}  // namespace

extern "C" void program_main() {
    if (child_stand_ins_put) started_child();
    if (__argc == 4 && std::wcscmp(__wargv[1], refused_run) == 0) {
        refused_run_child(__wargv[2], static_cast<DWORD>(std::wcstoul(__wargv[3], nullptr, 10)));
    }
    testing::InitGoogleTest(&__argc, __wargv);
    dos::end_program(static_cast<uint8_t>(RUN_ALL_TESTS()));
}
