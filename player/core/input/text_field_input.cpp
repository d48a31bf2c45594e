// What input routing hands a text field it routes to: the pointer's
// roll-over makes the field current, a press starts a selection, a release
// ends it (following a link under it) and an input field asks the host for
// its text; keys go to a focused field's key handler.
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_instance.h"
#include "player/text/edit_text.h"

int InstanceHolder::TextFieldInput(int input, int32_t x, int32_t y) {
  EditText* field = EditText::Of(object);
  if (!router || !field) return 0;
  switch (input) {
    case kInputRollOver: {
      if (IsCurrent()) return 0;
      InstanceHolder previous(router->current());
      router->SetCurrent(*this, kStateOver);
      router->FireFocusChange(previous);
      return 1;
    }
    case kInputPress:
      if (!IsCurrent()) return 0;
      field->OnMouse(x, y, EditText::kMousePress);
      return 1;
    case kInputRelease:
      if (!IsCurrent()) return 0;
      field->OnMouse(x, y, EditText::kMouseRelease);
      if (!(field->flags & kEditReadOnly)) field->BeginHostInput(nullptr);
      return 1;
    default:
      return 0;
  }
}
