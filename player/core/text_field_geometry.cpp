// What variables, clip properties and the wheel ask of a text field's
// geometry: its scroll line and limit, a new width or height, laying its
// text out again, and its text cleared when its variable goes.
#include <cstdint>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/text/edit_text.h"

int32_t Clips::TextFieldScroll(EditText* field, bool maximum) {
  if (!field) return 0;
  return maximum ? field->GetMaxScroll() : field->scroll;
}

void Clips::SetTextFieldScroll(EditText* field, int32_t line) {
  if (!field) return;
  field->SetScroll(line);
  field->NotifyScrollChanged();
}

void CorePlayer::ScrollCaretIntoView() {
  // The field holding the caret is the focused one.
  CharacterInstance* focused = input().router().current().object;
  EditText* field = EditText::Of(focused);
  if (!field) return;
  const int32_t scroll = field->scroll;
  const int32_t hscroll = field->hscroll;
  field->ScrollToCaret();
  if (field->scroll != scroll || field->hscroll != hscroll) focused->Invalidate();
}

void Clips::ClearTextFieldVariable(EditText* field) {
  if (!field) return;
  field->SetText("", true);
  if (CharacterInstance* instance = field->instance) instance->Invalidate();
}

void Clips::RelayoutTextField(CharacterInstance* instance) {
  EditText* field = EditText::Of(instance);
  if (!field) return;
  field->InvalidateMeasurements();
  field->Relayout(0);
  instance->Invalidate();
}

bool Clips::ResizeTextField(CharacterInstance* instance, bool width, int64_t twips) {
  EditText* field = EditText::Of(instance);
  if (!field) return false;
  // The far edge moves; the size stays within what a rectangle holds.
  if (twips < 0) twips = 0;
  if (twips > INT32_MAX / 2) twips = INT32_MAX / 2;
  IntRect bounds = field->bounds;
  int32_t* edge = width ? &bounds.xmax : &bounds.ymax;
  const int64_t moved = int64_t{width ? bounds.xmin : bounds.ymin} + twips;
  const int32_t value = static_cast<int32_t>(moved > INT32_MAX ? INT32_MAX : moved < INT32_MIN ? INT32_MIN : moved);
  if (*edge == value) return false;
  *edge = value;
  field->bounds = bounds;
  field->bounds_changed = true;
  instance->Invalidate();
  return true;
}

bool Clips::ScrollFieldUnderPoint(int32_t x, int32_t y, int64_t lines, Timeline** clip) {
  *clip = nullptr;
  DisplayList& list = *player_->display_list();
  // The clip under the point, for the broadcast: the nearest clip holding
  // the shape there.
  for (CharacterInstance* p = list.FindInstanceAtPoint(x, y); p; p = p->parent) {
    const int type = p->CharacterTypeOrNone();
    if (p->timeline && p->parent && (type == kCharacterSprite || type == kCharacterLoadedMovie)) {
      *clip = p->timeline;
      break;
    }
  }
  CharacterInstance* target = list.FindMouseTarget(x, y);
  EditText* field = EditText::Of(target);
  if (!field || !field->mouse_wheel_enabled) return false;
  player_->FlushChangedVariables();
  if (field->GetMaxScroll() <= 0) return false;
  const int64_t clamped = lines < -0x10000 ? -0x10000 : lines > 0x10000 ? 0x10000 : lines;
  const int32_t before = field->scroll;
  field->ScrollBy(static_cast<int32_t>(clamped));
  if (field->scroll == before) return false;
  field->NotifyScrollChanged();
  target->Invalidate();
  return true;
}
