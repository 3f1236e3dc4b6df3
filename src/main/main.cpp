// The main sequence: command tail to player number, range test, patch, end.
// Every road leaves through `report::end_processing`.
#include "main/player_number.h"
#include "patch/patch.h"
#include "report/report.h"
#include "system/dos_services.h"

namespace {

// The line end belongs to the message, on the screen and in a file alike.
constexpr char range_line[] = "PLEASE ENTER A VALID PLAYER NUMBER...\r\n";
constexpr uint16_t range_line_length = sizeof range_line - 1;
constexpr uint16_t range_message_length = range_line_length - 2;

// The texts live in fixed storage, not on the stack: in the real-mode build a
// frame of more than 128 bytes makes every access to it a long instruction.
Text command_tail{};
Text number_text{};

// Leading blanks go and letters are upper-cased, as DOS hands a tail over;
// done in place, since the tail only gets shorter.
void take_command_tail(Text* tail) {
    uint16_t length = dos::get_command_tail(tail->chars);
    uint16_t start = 0;
    while (start < length && tail->chars[start] == ' ') ++start;
    tail->length = 0;
    for (uint16_t i = start; i < length; ++i) {
        char c = tail->chars[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        tail->chars[tail->length++] = c;
    }
}

void write_range_message() {
    if (report::output_redirected()) {
        for (uint16_t i = 0; i < range_line_length; ++i) {  // a refused byte changes nothing
            uint16_t written;
            dos::write_file(dos::standard_output, &range_line[i], 1, &written);
        }
        return;
    }
    // Never start in mid-line without room for the whole message.
    uint8_t column, columns;
    dos::get_cursor(&column, &columns);
    if (column != 0 && columns - column < range_message_length) {
        dos::screen_output('\r');
        dos::screen_output('\n');
    }
    for (uint16_t i = 0; i < range_line_length; ++i) dos::screen_output(range_line[i]);
}

}  // namespace

void program_main() {
    report::start_up();

    report::enter_step(report::step::take_command_tail);
    take_command_tail(&command_tail);
    report::enter_step(report::step::filter_command_tail);
    keep_allowed_chars(command_tail, literal("0123456789.-"), &number_text);
    report::enter_step(report::step::store_player_number);
    Single player_number;
    if (!store_single(floor_to_whole(leading_number_value(number_text)), &player_number)) {
        report::fatal_failure(report::overflow);
    }

    if (single_less(player_number, single_zero) ||
        !single_less_equal(player_number, single_three)) {
        write_range_message();
        report::normal_end();
    }
    patch_player_record(player_number);
    report::normal_end();
}
