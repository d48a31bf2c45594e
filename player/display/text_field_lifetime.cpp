// A placed edit-text character gets its field when it is placed, takes its
// bound variable's value then, and loses the field when it goes.
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/object_list.h"
#include "player/text/edit_text.h"

bool DisplayList::CreateTextField(CharacterInstance* instance) {
  instance->text_field = EditText::New(instance);
  return instance->text_field != nullptr;
}

void DisplayList::DestroyTextField(CharacterInstance* instance) {
  EditText* field = instance->text_field;
  instance->text_field = nullptr;
  EditText::Delete(field);
}

void DisplayList::SyncTextField(CharacterInstance* instance) {
  if (instance->text_field) instance->text_field->SyncWithVariable();
}

void DisplayList::MarkTextFieldVariable(CharacterInstance* instance) {
  // A field's script values (its style sheet) live as long as the field.
  if (instance && instance->text_field) GCMarkValue(&instance->text_field->style_sheet);
}
