// The web layer's services on their own, in a module of their own, for what
// the core's runs never reach: other paths, creation, a write of no bytes,
// memory that cannot grow, spent handles, the save file where the page puts
// it. Stands in for the core: each
// failed check is named on the screen, and the run ends with status 1.
#include "system/dos_services.h"

extern "C" char* page_save_path();
extern "C" char* page_typed_text();
extern "C" unsigned char* page_pick_save_file(uint32_t size);
extern "C" bool page_save_present();
extern "C" unsigned char* page_save_bytes();
extern "C" uint32_t page_save_size();
extern "C" uint32_t page_written_from();

namespace {

using namespace dos;

int failures;

void say(const char* text) {
    while (*text) console_output(*text++);
}

void check(bool holds, const char* what) {
    if (holds) return;
    ++failures;
    say("FAIL ");
    say(what);
    say("\r\n");
}

constexpr char save_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";

struct OpenCase {
    const char* path;
    uint8_t access;
    uint16_t code;  // before a file is picked
    const char* what;
};

// clang-format off
constexpr OpenCase open_cases[] = {
    {save_path,                        read_only,  error::file_not_found, "no file picked"},
    {"c:\\doomdata\\doomsav0.dsg",     read_write, error::file_not_found, "no file picked, lower case"},
    {"C:\\DOOMDATA\\DOOMSAV1.DSG",     read_only,  error::file_not_found, "another name"},
    {"C:\\DOOMSAV0.DSG",               read_only,  error::file_not_found, "the name at the root"},
    {"C:\\DOOMDATA",                   read_only,  error::access_denied,  "the folder"},
    {"C:\\DOOMDATA\\",                 read_only,  error::path_not_found, "an empty name"},
    {"C:\\",                           read_only,  error::path_not_found, "the root"},
    {"C:\\OTHER\\DOOMSAV0.DSG",        read_only,  error::path_not_found, "another folder"},
    {"C:\\DOOMDATA\\DOOMSAV0.DSG\\X",  read_only,  error::path_not_found, "below the file"},
    {"D:\\DOOMDATA\\DOOMSAV0.DSG",     read_only,  error::path_not_found, "another drive"},
    {"C:DOOMDATA\\DOOMSAV0.DSG",       read_only,  error::path_not_found, "no root"},
    {save_path,                        3,          error::invalid_access, "an access code beyond 2"},
};
// clang-format on

void opens_without_a_file() {
    for (const OpenCase& c : open_cases) {
        Handle handle;
        uint16_t code = open_file(c.path, c.access, &handle);
        check(code == c.code, c.what);
        check(code == ok || get_extended_error() == c.code, "59h repeats the refusal");
    }
    check(get_disk_free_space(drive_c) != invalid_drive, "drive C exists");
    check(get_disk_free_space(4) == invalid_drive, "drive D does not exist");
}

void creation() {
    Handle handle;
    uint16_t code = create_file("C:\\DOOMDATA\\OTHER.DSG", 0, &handle);
    check(code == error::access_denied && get_extended_error() == extended::cannot_make_entry,
          "no room for another entry");
    check(create_file(save_path, 0, &handle) == ok && page_save_present() && page_save_size() == 0,
          "creation makes an empty file");
    check(close_file(handle) == ok, "close after creation");
    page_pick_save_file(3)[2] = 7;
    check(create_file(save_path, 0, &handle) == ok && page_save_size() == 3 &&
              page_save_bytes()[2] == 7,
          "creation keeps a file whole");
    close_file(handle);
}

void writes() {
    unsigned char* data = page_pick_save_file(10);
    for (int i = 0; i < 10; ++i) data[i] = static_cast<unsigned char>(i + 1);
    Handle file;
    check(open_file("c:\\DoomData\\DoomSav0.dsg", read_write, &file) == ok, "open in any case");
    uint16_t info = 0;
    check(get_device_info(file, &info) == ok && info == disk_file_on_c, "a file on C");
    const unsigned char four[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    uint16_t written = 0;
    check(page_written_from() == 0xFFFFFFFF, "nothing written yet");
    check(move_pointer(file, 20) == ok && write_file(file, four, 4, &written) == ok && written == 4,
          "a write past the end");
    check(page_written_from() == 20, "the lowest write so far");
    data = page_save_bytes();
    bool gap_zero = true;
    for (int i = 10; i < 20; ++i) gap_zero = gap_zero && data[i] == 0;
    check(page_save_size() == 24 && gap_zero && data[9] == 10 && data[23] == 0xA4,
          "the file extended, the gap zeros");
    check(write_file(file, four, 2, &written) == ok && page_save_size() == 26,
          "the next write follows on");
    check(move_pointer(file, 4) == ok && write_file(file, four, 0, &written) == ok &&
              written == 0 && page_save_size() == 4,
          "no bytes cut the file at the position");
    check(move_pointer(file, 6) == ok && write_file(file, four, 0, &written) == ok &&
              page_save_size() == 6 && page_save_bytes()[5] == 0,
          "no bytes extend it with zeros");
    check(page_written_from() == 20, "a write of no bytes stores none");
    check(move_pointer(file, 3) == ok && write_file(file, four, 1, &written) == ok &&
              page_written_from() == 3,
          "a lower write moves it down");
    check(move_pointer(file, 0xFFFFFFF0u) == ok && write_file(file, four, 4, &written) == ok &&
              written == 0 && page_save_size() == 6,
          "memory that cannot grow takes no byte");
    check(close_file(file) == ok, "close");
    check(close_file(file) == error::invalid_handle, "a second close");
    check(write_file(file, four, 4, &written) == error::invalid_handle, "a write after the close");

    Handle reader;
    check(open_file(save_path, read_only, &reader) == ok, "open for reading");
    check(write_file(reader, four, 4, &written) == error::access_denied &&
              get_extended_error() == error::access_denied,
          "a write through a read-only handle");
    close_file(reader);
}

void handles() {
    uint16_t info = 0;
    check(get_device_info(standard_input, &info) == ok && info == nul_device, "input is NUL");
    check(get_device_info(standard_output, &info) == ok && info == console_device,
          "output is the console");
    Handle spare[8];
    int opened = 0;
    while (opened < 8 && open_file(save_path, read_only, &spare[opened]) == ok) ++opened;
    check(opened == 5 && get_extended_error() == error::too_many_open_files,
          "five handles beside the standard ones");
    for (int i = 0; i < opened; ++i) close_file(spare[i]);
    check(open_file(save_path, read_only, &spare[0]) == ok, "a closed handle is free again");
    close_file(spare[0]);
    check(get_device_info(99, &info) == error::invalid_handle, "an unknown handle");
}

void cursor() {
    uint8_t column = 99, columns = 0;
    get_cursor(&column, &columns);
    check(column == 0 && columns == 80, "the screen starts at column 0 of 80");
    for (int i = 0; i < 83; ++i) screen_output('.');
    get_cursor(&column, &columns);
    check(column == 3, "a full line wraps");
    screen_output('\n');
    get_cursor(&column, &columns);
    check(column == 3, "a line feed keeps the column");
    screen_output('\r');
    get_cursor(&column, &columns);
    check(column == 0, "a carriage return goes to column 0");
}

bool tail_is(const char* typed, uint16_t length, const char* starts) {
    char* text = page_typed_text();
    while ((*text++ = *typed++)) {
    }
    char tail[128];
    if (get_command_tail(tail) != length) return false;
    for (uint16_t i = 0; starts[i]; ++i) {
        if (tail[i] != starts[i]) return false;
    }
    return true;
}

void tails() {
    check(tail_is("", 0, ""), "nothing typed, an empty tail");
    check(tail_is("1 2", 4, " 1 2"), "the typed text behind one blank");
    check(tail_is("  3", 4, "   3"), "blanks typed stay");
    check(tail_is("2\r3", 2, " 2"), "a carriage return ends the tail");
    check(tail_is("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                  126, " xx"),
          "126 bytes at most");
}

}  // namespace

void hand_path(const char* path) {
    char* to = page_save_path();
    while ((*to++ = *path++)) {
    }
}

// The drive holds its file where the page says, and nowhere else.
void where_the_page_says() {
    hand_path("C:\\Games\\Save.Dat");
    Handle handle;
    check(create_file("C:\\GAMES\\SAVE.DAT", 0, &handle) == ok, "a file created where the page says");
    check(close_file(handle) == ok && open_file("c:\\games\\save.dat", read_only, &handle) == ok,
          "and found there in any letter case");
    close_file(handle);
    check(open_file(save_path, read_only, &handle) == error::path_not_found,
          "nothing at the usual path then");
    hand_path("");
    check(open_file("C:\\GAMES\\SAVE.DAT", read_only, &handle) == error::path_not_found,
          "no path handed: no folder on the drive");
    check(create_file(save_path, 0, &handle) == error::path_not_found, "nor a file to create");
    hand_path(save_path);
}

void program_main() {
    hand_path(save_path);
    cursor();
    opens_without_a_file();
    creation();
    writes();
    handles();
    tails();
    where_the_page_says();
    end_program(failures ? 1 : 0);
}
