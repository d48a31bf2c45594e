// The records of a button character (DefineButton and DefineButton2): which
// character each state shows, at which depth and with which transforms. The
// records are read again from the tag whenever a state is shown or hit
// tested; every read stays inside the tag's body.
#ifndef PLAYER_DISPLAY_BUTTON_RECORDS_H_
#define PLAYER_DISPLAY_BUTTON_RECORDS_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/runtime/fixed_matrix.h"
#include "player/script/swf_reader.h"

struct CharacterEntry;

// Button states, as the state bits of a record name them.
enum ButtonStateBits : uint8_t {
  kButtonUp = 1,
  kButtonOver = 2,
  kButtonDown = 4,
  kButtonHitTest = 8,
  // Pressed and dragged outside (shown as over).
  kButtonOverOut = 9,
};

// Tag code of DefineButton2 (the low byte kept in the character entry).
constexpr uint8_t kButton2TagCode = 34;

struct ButtonRecord {
  uint8_t states;  // ButtonStateBits of the states that show it
  uint16_t character_id;
  uint16_t depth;  // below the button's own depth
  FixedMatrix matrix;
  CxForm cxform;
  uint8_t has_filters;  // a SWF 8 record that carried a filter list
};

class ButtonRecordReader {
 public:
  enum : int { kCorrupt = -1, kEnd = 0, kRecord = 1 };

  // Over the records of a button character of a movie of the given SWF
  // version (filter lists and blend modes are read from SWF 8 on).
  ButtonRecordReader(const CharacterEntry* button, int version);

  // The next record; kEnd after the end byte, kCorrupt when the records or
  // the colour-transform data leave their tags (and every call after).
  int Next(ButtonRecord* out);

  bool is_button2() const { return button2_; }
  // DefineButton2: where the condition-action records start (bytes from the
  // character data), 0 when there are none. DefineButton: after kEnd, where
  // its actions start.
  int32_t actions_position() const { return actions_; }

 private:
  SwfReader reader_;
  CxForm shared_cxform_;
  int version_;
  bool button2_;
  bool corrupt_ = false;
  int32_t actions_ = 0;
};

// The condition-action records of a DefineButton2 button, in order: each a
// block of actions and the condition word that selects it.
class ButtonConditionReader {
 public:
  enum : int { kCorrupt = -1, kEnd = 0, kRecord = 1 };

  explicit ButtonConditionReader(const CharacterEntry* button);

  // The next record's conditions and actions (bytes up to the next record or
  // the tag end).
  int Next(uint16_t* conditions, const uint8_t** actions, int32_t* length);

 private:
  const uint8_t* data_;
  int32_t length_;
  int32_t position_;  // 0: no more records
  bool corrupt_ = false;
};

// The actions a DefineButton runs on release (after its records), or false
// when the records are corrupt; a button without actions gives length 0.
bool FindButtonReleaseActions(const CharacterEntry* button, int version, const uint8_t** actions,
                              int32_t* length);

#endif  // PLAYER_DISPLAY_BUTTON_RECORDS_H_
