// The texts of the two options. No system call: the layer writes them.
#include "system/hosted/hosted_options.h"

#include "patch/patch.h"
#include "quelvan_version.h"

namespace hosted {
namespace {

constexpr char version_line[] = "quelvan " QUELVAN_VERSION "\r\n";

// The usage in pieces, the save file's path and the host's facts between
// them. The path goes without its drive, which the usage names in words.
constexpr const char* path_on_drive = save_file_path + 3;
constexpr char usage_start[] =
    "Usage: quelvan [PLAYER]\r\n"
    "       quelvan --help | -h | /?\r\n"
    "       quelvan --version\r\n"
    "\r\n"
    "Patches the record of player PLAYER (0 to 3) in the save file\r\n";
constexpr char usage_after_path[] =
    " on drive C, in place. No copy is kept: back the save\r\n"
    "file up first.\r\n"
    "\r\n"
    "Any other command line is read as DOS reads a player number: characters\r\n"
    "other than digits, \".\" and \"-\" are dropped, the number at the start of\r\n"
    "what remains is rounded down, and no digit at all, as with no argument,\r\n"
    "selects player 0. A number outside 0 to 3 prints a message, touches nothing.\r\n"
    "\r\n"
    "Drive C is the folder that QUELVAN_DRIVE_C names; when it is unset or empty,\r\n";
constexpr char usage_middle[] =
    ".\r\n"
    "\r\n"
    "Exit status: 0 when the record was patched or the number refused, 255 after\r\n"
    "a failure, which a one-line report names.\r\n"
    "\r\n"
    "More: ";
constexpr char usage_end[] = "\r\n";

// Appends what fits of `text`.
class Writer {
public:
    explicit Writer(char* out) : out_(out) {}
    Writer& operator<<(const char* text) {
        while (*text && length_ < option_text_capacity) out_[length_++] = *text++;
        return *this;
    }
    uint16_t length() const { return length_; }

private:
    char* out_;
    uint16_t length_ = 0;
};

}  // namespace

uint16_t option_text(Option option, const HostFacts& facts, char* out) {
    Writer text(out);
    if (option == Option::version) text << version_line;
    if (option == Option::help) {
        const char* const pieces[] = {
            usage_start,  path_on_drive, usage_after_path, facts.drive_default,
            usage_middle, facts.more,    usage_end};
        for (const char* piece : pieces) text << piece;  // one copy loop, not seven
    }
    return text.length();
}

}  // namespace hosted
