// The save-file patch: 19 fixed values written into one player's record.
#ifndef QUELVAN_PATCH_PATCH_H
#define QUELVAN_PATCH_PATCH_H

#include <stdint.h>

// `player` is the player number, 0 to 3. Returns once the save file
// is closed again; every failure ends the program instead.
void patch_player_record(uint8_t player);

#endif
