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

    // DOS's own clean-up of a tail (leading blanks dropped, letters upper-cased)
    // is not repeated: the filter drops every byte it would change.
    command_tail.length = dos::get_command_tail(command_tail.chars);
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
    int32_t player;  // exact, and it fits: only 0 to 3 pass the range test
    single_to_whole(player_number, &player);
    patch_player_record(static_cast<uint8_t>(player));
    report::normal_end();
}
