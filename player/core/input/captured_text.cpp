// The text the host's input box returns for the field that asked for it,
// and what follows any change a user makes to a field's text. The field
// may have gone meanwhile (its clip removed): it is looked up among the
// placed fields first, and a text for a field that is gone is dropped.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_list.h"
#include "player/runtime/host_records.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"

namespace {

// Text fields are objects with events from this version on.
constexpr int kTextFieldEventsVersion = 6;

CharacterInstance* PlacedInstanceOf(DisplayList* list, const void* field) {
  CharacterInstance* root = list ? list->root() : nullptr;
  for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
    if (i->text_field && i->text_field == field) return i;
  }
  return nullptr;
}

}  // namespace

bool PlayerInput::TakeCapturedText(void* field_handle, const EI_Text* text) {
  CharacterInstance* instance = text ? PlacedInstanceOf(player_.display_list(), field_handle) : nullptr;
  if (!instance) return false;
  EditText* field = EditText::Of(instance);
  Allocator* heap = field->allocator();
  char* typed = player_.host().EngineText(heap, *text);
  if (!typed) return false;
  char* current = (field->flags & kEditHtml) ? field->GetHtmlText(0, field->text_length())
                                             : field->GetPlainText(0, field->text_length(), "\n");
  const bool changed = current ? std::strcmp(current, typed) != 0 : *typed != 0;
  if (current) heap->Free(current);
  if (changed) {
    field->SetTextFromHostInput(typed);
    FieldTextEdited(instance);
  }
  heap->Free(typed);
  return true;
}

void PlayerInput::FieldTextEdited(CharacterInstance* instance) {
  EditText* field = instance ? EditText::Of(instance) : nullptr;
  if (!field) return;
  field->CopyTextToVariable();
  // The event broadcasts to the field's listeners (the field among them),
  // which no handler mask tells, so a field of SWF 6 on always gets it, as
  // it gets onScroller.
  Timeline* clip = instance->timeline;
  if (clip && field->GetSwfVersion() >= kTextFieldEventsVersion) {
    player_.queue(CorePlayer::kMainQueue)->Push(&player_, nullptr, 0, clip, kClipEventChanged, nullptr, 0);
  }
  instance->Invalidate();
}
