// The save-file patch: 19 fixed values written into one player's record.
#ifndef QUELVAN_PATCH_PATCH_H
#define QUELVAN_PATCH_PATCH_H

#include <stdint.h>

// Where the save file lies, and where in it a patch writes: player k's
// fields lie in [record_stride * k + 92, record_stride * k + record_end).
constexpr char save_file_path[] = "C:\\DOOMDATA\\DOOMSAV0.DSG";
constexpr uint32_t record_stride = 286;
constexpr uint32_t record_end = 256;

// `player` is the player number, 0 to 3. Returns once the save file
// is closed again; every failure ends the program instead.
void patch_player_record(uint8_t player);

#endif
