// A placed edit-text character gets its field (made by the host) when it is
// placed, takes its bound variable's value then, and loses the field when it
// goes.
#include "player/display/character_instance.h"
#include "player/display/display_host.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"

bool DisplayList::CreateTextField(CharacterInstance* instance) {
  instance->text_field = host_ ? host_->NewTextField(instance) : nullptr;
  return instance->text_field != nullptr;
}

void DisplayList::DestroyTextField(CharacterInstance* instance) {
  DisplayTextField* field = instance->text_field;
  instance->text_field = nullptr;
  if (field) field->Destroy();
}

void DisplayList::SyncTextField(CharacterInstance* instance) {
  if (instance->text_field) instance->text_field->SyncWithVariable();
}

void DisplayList::MarkTextFieldVariable(CharacterInstance* instance) {
  if (instance && instance->text_field) instance->text_field->MarkScriptValues();
}
