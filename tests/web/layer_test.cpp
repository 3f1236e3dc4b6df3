// The web layer's services on their own, in a module of their own, for what
// the core's runs never reach: other paths, creation, a write of no bytes,
// a full log, files past 4 GiB, spent handles, the save file where the page puts
// it. Stands in for the core: each
// failed check is named on the screen, and the run ends with status 1.
#include "system/dos_services.h"

extern "C" char* page_save_path();
extern "C" char* page_typed_text();
extern "C" void page_pick_save_file(uint64_t size);
extern "C" bool page_save_present();
extern "C" uint64_t page_save_size();
extern "C" uint64_t page_save_kept();
extern "C" uint32_t page_write_count();
extern "C" uint32_t page_write_offset(uint32_t i);
extern "C" uint32_t page_write_length(uint32_t i);
extern "C" unsigned char* page_write_bytes(uint32_t i);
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

// A byte of the file as the page lays it out: the picked file's own (-1)
// where it is kept and nothing was written over it, else the written byte
// or a zero.
int byte_at(uint64_t offset) {
    if (offset >= page_save_size()) return -2;
    int found = offset < page_save_kept() ? -1 : 0;
    for (uint32_t i = 0; i < page_write_count(); ++i) {
        uint64_t from = page_write_offset(i);
        if (offset >= from && offset < from + page_write_length(i))
            found = page_write_bytes(i)[offset - from];
    }
    return found;
}

// The file's bytes from `from` on are `want` (-2: past its end).
bool bytes_are(uint64_t from, const int* want, int count) {
    for (int i = 0; i < count; ++i) {
        if (byte_at(from + static_cast<uint64_t>(i)) != want[i]) return false;
    }
    return true;
}

void creation() {
    Handle handle;
    uint16_t code = create_file("C:\\DOOMDATA\\OTHER.DSG", 0, &handle);
    check(code == error::access_denied && get_extended_error() == extended::cannot_make_entry,
          "no room for another entry");
    check(create_file(save_path, 0, &handle) == ok && page_save_present() && page_save_size() == 0,
          "creation makes an empty file");
    check(close_file(handle) == ok, "close after creation");
    page_pick_save_file(3);
    check(create_file(save_path, 0, &handle) == ok && page_save_size() == 3 &&
              page_save_kept() == 3 && page_write_count() == 0,
          "creation keeps a file whole");
    close_file(handle);
}

void writes() {
    page_pick_save_file(10);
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
    static const int extended[] = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4, -2};
    check(page_save_size() == 24 && page_save_kept() == 10 && bytes_are(9, extended, 16),
          "the file extended, the gap zeros");
    check(write_file(file, four, 2, &written) == ok && page_save_size() == 26 &&
              byte_at(24) == 0xA1 && byte_at(25) == 0xA2,
          "the next write follows on");
    check(move_pointer(file, 4) == ok && write_file(file, four, 0, &written) == ok &&
              written == 0 && page_save_size() == 4 && page_save_kept() == 4,
          "no bytes cut the file at the position");
    check(move_pointer(file, 30) == ok && write_file(file, four, 0, &written) == ok &&
              page_save_size() == 30 && byte_at(3) == -1 && byte_at(5) == 0 && byte_at(21) == 0 &&
              byte_at(29) == 0,
          "no bytes extend it with zeros, the cut bytes and writes gone");
    check(page_written_from() == 20, "a write of no bytes stores none");
    check(move_pointer(file, 3) == ok && write_file(file, four, 1, &written) == ok &&
              page_written_from() == 3 && byte_at(3) == 0xA1 && page_save_kept() == 4,
          "a lower write moves it down, over the picked byte");
    check(move_pointer(file, 0xFFFFFFFEu) == ok && write_file(file, four, 4, &written) == ok &&
              written == 1 && page_save_size() == 0xFFFFFFFFu,
          "a file ends below 4 GiB");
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

// A picked file past 4 GiB keeps its length; the log is the disk, and a
// write that finds it full stores what fits.
void large_and_full() {
    const uint64_t huge = 0x140000000ull;
    page_pick_save_file(huge);
    Handle file;
    check(open_file(save_path, read_write, &file) == ok, "a 5 GiB file opens");
    static const unsigned char block[512] = {};
    uint16_t written = 0;
    move_pointer(file, 100);
    check(write_file(file, block, 4, &written) == ok && written == 4 &&
              page_save_size() == huge && page_save_kept() == huge,
          "a write inside it keeps its length");
    uint32_t stored = 0;
    for (int i = 0; i < 20 && write_file(file, block, sizeof block, &written) == ok && written;
         ++i) {
        stored += written;
    }
    check(stored + 4 == 4096 && written == 0, "the log holds 4096 bytes, then takes none");
    close_file(file);
    page_pick_save_file(0);
    open_file(save_path, read_write, &file);
    uint32_t count = 0;
    while (write_file(file, block, 1, &written) == ok && written == 1 && count < 1000) ++count;
    check(count == 256, "and 256 writes");
    close_file(file);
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
    large_and_full();
    handles();
    tails();
    where_the_page_says();
    end_program(failures ? 1 : 0);
}
