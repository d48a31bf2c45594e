// What the player asks of the text fields it holds: their instance, the
// variable they show, whether they take input, and a changed variable's
// new value shown in a bound field.
#include "player/core/core_player.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_instance.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"

CharacterInstance* Clips::TextFieldInstance(EditText* field) {
  return field ? field->instance : nullptr;
}

const char* Clips::TextFieldVariable(EditText* field) {
  return field && field->variable_name && *field->variable_name ? field->variable_name : nullptr;
}

bool Clips::TextFieldTakesInput(EditText* field) {
  return field && (!(field->flags & kEditReadOnly) || (field->flags & kEditHtml));
}

char* CorePlayer::GetTextFieldVariable(Timeline* root, const char* path, int32_t* stamp) {
  *stamp = -1;
  char* text = GetVariableAsText(root, path);
  if (!text) return nullptr;
  // Reading a variable while fields are bound enters it by its path.
  HeldName name(path, this);
  if (AsProperty* property = name.get() ? clips_.variable_bindings().FindVariable(name.get()) : nullptr) {
    *stamp = property->nesting >> 4;
  }
  return text;
}

bool Clips::IsTextFieldBeingEdited(EditText* field) {
  if (!field) return false;
  if (field == player_->input().TextCaptureField()) return true;
  return field->instance && field->instance->button_state == InstanceHolder::kStateFieldActive;
}

void Clips::ShowVariableInTextField(EditText* field, const AsValue* value) {
  if (!field || !value) return;
  // The host's answer (or the edit) replaces the text and writes the
  // variable when it ends; the value now would be overwritten or lost.
  if (IsTextFieldBeingEdited(field)) return;
  char* text = player_->ValueToString(value);
  if (!text) return;
  field->SetText(text, true);
  player_->ScriptAllocator()->Free(text);
  field->RememberVariableStamp();
  if (CharacterInstance* instance = field->instance) instance->Invalidate();
}
