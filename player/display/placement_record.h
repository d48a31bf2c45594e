// The parameters of one placement, filled by a placement tag or a script and
// handed to the display list.
#ifndef PLAYER_DISPLAY_PLACEMENT_RECORD_H_
#define PLAYER_DISPLAY_PLACEMENT_RECORD_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/runtime/fixed_matrix.h"

class AsObject;
struct CharacterEntry;
class SecurityContext;

struct PlacementRecord {
  // Bits of flags, as in the PlaceObject2 tag, plus the private-copy bit.
  enum : uint32_t {
    kHasCharacter = 0x2,
    kHasMatrix = 0x4,
    kHasColorTransform = 0x8,
    kHasRatio = 0x10,
    kHasName = 0x20,
    kHasClipDepth = 0x40,
    kHasClipActions = 0x80,
    kPrivateMovieCopy = 0x10000,
  };

  FixedMatrix matrix;
  CxForm color_transform;
  uint32_t flags;
  CharacterEntry* character;
  int32_t depth;
  uint16_t ratio;
  uint16_t clip_depth;
  uint8_t script_controlled;  // bit 0
  const char* name;
  // The clip-action data and its companions, handed to the clip's actions.
  const uint8_t* clip_actions;
  uint32_t clip_actions_length;
  int32_t clip_actions_version;
  SecurityContext* clip_actions_security;  // one reference while set
  AsObject* init_object;                   // may be null
  uint8_t placement;

  // The identity matrix and colour transform (a clip that script places
  // starts untransformed).
  void InitIdentity() {
    matrix.SetIdentity();
    color_transform.SetIdentity();
  }
  // Clears every field after the colour transform; the matrix and the colour
  // transform stay as they are.
  void Init() {
    flags = 0;
    character = nullptr;
    depth = 0;
    ratio = 0;
    clip_depth = 0;
    script_controlled = 0;
    name = nullptr;
    clip_actions = nullptr;
    clip_actions_length = 0;
    clip_actions_version = 0;
    clip_actions_security = nullptr;
    init_object = nullptr;
    placement = 0;
  }
};

#endif  // PLAYER_DISPLAY_PLACEMENT_RECORD_H_
