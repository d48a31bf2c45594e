// What the variable and object actions ask of the player about clips: a
// clip's parent, the names of its children, and the scroll line of the text
// field a clip object stands for.
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/text/edit_text.h"

bool CorePlayer::ScrollTextFieldOf(AsObject* object, const AsValue* value) {
  Timeline* clip = object ? object->GetTimeline() : nullptr;
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance || !instance->text_field) return false;
  // Bound fields show their variables' values first; scripts count lines
  // from 1.
  FlushChangedVariables();
  Clips::SetTextFieldScroll(EditText::Of(instance), ValueToInt(value) - 1);
  instance->Invalidate();
  return true;
}

Timeline* CorePlayer::ParentTimeline(Timeline* timeline) { return Clips::ParentClipOf(timeline); }

int CorePlayer::PushChildNames(Timeline* clip, int swf_version) {
  const CharacterInstance* own = clip ? clip->own_instance : nullptr;
  int code_page = PlatformCodePage();
  if (code_page == 0) code_page = 1;
  int pushed = 0;
  for (const CharacterInstance* c = own ? own->first_child : nullptr; c; c = c->next_sibling) {
    if (!c->name || !c->name->text()) continue;
    AsValue name = AsValue::Undefined();
    name.SetCString(ScriptAllocator(), c->name->text(), swf_version, code_page);
    PushValue(&name);
    ++pushed;
  }
  return pushed;
}
