// The main sequence: command tail to player number, range test, patch, end.
// Every road leaves through `report::end_processing`.
#include "main/player_number.h"
#include "patch/patch.h"
#include "report/report.h"
#include "report/start_up.h"
#include "system/dos_services.h"

namespace {

// The texts live in fixed storage, not on the stack: in the real-mode build a
// frame of more than 128 bytes makes every access to it a long instruction.
Text command_tail{};
Text number_text{};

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
        report::write_range_message();
        report::normal_end();
    }
    int32_t player;  // exact, and it fits: only 0 to 3 pass the range test
    single_to_whole(player_number, &player);
    patch_player_record(static_cast<uint8_t>(player));
    report::normal_end();
}
