// A number kept as an object's native data: a block of the script
// allocator that the object's finalizer gives back. Number wrappers (kind
// 4) and Date objects (kind 8) keep their value this way.
#ifndef PLAYER_SCRIPT_NUMBER_CELL_H_
#define PLAYER_SCRIPT_NUMBER_CELL_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

class AsObject;

// The object's number when it is of the kind; null otherwise (also for an
// object of the kind left without a cell).
FixedNumber* NumberCellOf(const AsObject* object, uint8_t kind);
// Makes the object one of the kind holding value: one that holds a cell
// already takes the new value; a plain object gets a cell and the kind.
// Anything else (a clip, another class's object, no memory) stays as it
// is.
void SetNumberCell(AsObject* object, uint8_t kind, const FixedNumber& value);

#endif  // PLAYER_SCRIPT_NUMBER_CELL_H_
