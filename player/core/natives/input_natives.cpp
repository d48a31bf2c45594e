// The Key (800), Selection (600) and Button (105) tables. Key and focus
// state is the input router's; a Button object (kind 3) reaches its placed
// instance through the timeline it belongs to. No method raises a script
// error: wrong receivers and missing arguments answer undefined or false.
#include "player/core/natives/input_natives.h"

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/native_args.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"
#include "player/text/key_event_data.h"

namespace {

enum KeyMethod : int32_t { kGetAscii = 0, kGetCode = 1, kIsDown = 2, kIsToggled = 3 };

enum SelectionMethod : int32_t {
  kGetBeginIndex = 0,
  kGetEndIndex = 1,
  kGetCaretIndex = 2,
  kGetFocus = 3,
  kSetFocus = 4,
  kSetSelection = 5,
};

enum ButtonMethod : int32_t {
  kButtonConstructor = 0,
  kTabIndexGet = 1,
  kTabIndexSet = 2,
  kButtonGetDepth = 3,
};

constexpr int kFirstFocusVersion = 6;

// The text of a focus answer in the encoding of the holder's movie.
void SetFocusText(NativeArgs& c, const char* text, Timeline* holder) {
  const int version = c.player->TimelineRootSwfVersion(holder);
  c.call->result.SetCString(c.cells, text, version, c.player->PlatformCodePage());
}

// SWF 6 and later clips with a name answer their "." path; a text field
// with a variable the path of the variable's timeline and its name;
// anything else null.
void GetFocus(NativeArgs& c) {
  c.call->result.SetNull(c.cells);
  CharacterInstance* focus = c.player->input().FocusedInstance();
  if (!focus) return;
  Timeline* clip = focus->timeline;
  if (clip && focus->name && c.player->TimelineRootSwfVersion(clip) >= kFirstFocusVersion) {
    StringBuffer path(c.cells, 5);
    if (c.player->GetTargetPath(&path, clip, '.') && path.data()) {
      SetFocusText(c, path.c_str(), clip);
    }
    return;
  }
  const char* variable = focus->text_field ? c.player->clips().TextFieldVariable(EditText::Of(focus)) : nullptr;
  if (!variable) return;
  const char* name = variable;
  Timeline* holder = c.player->SplitTargetPath(variable, &name);
  if (!holder) return;
  StringBuffer path(c.cells, 5);
  if (!c.player->GetTargetPath(&path, holder, '.')) return;
  path.Append(".");
  path.Append(name);
  if (path.data()) SetFocusText(c, path.c_str(), holder);
}

// A text field or button can take the focus; a clip when it has a
// button-like handler or its focusEnabled is true.
bool CanTakeFocus(CharacterInstance* instance) {
  switch (instance->CharacterTypeOrNone()) {
    case kCharacterEditText:
    case kCharacterButton:
      return true;
    case kCharacterSprite:
    case kCharacterLoadedMovie:
      return instance->HasButtonEvents() || instance->GetFlagProperty("focusEnabled", false);
    default:
      return false;
  }
}

// The first button of the subtree, depth first in child order.
CharacterInstance* FirstButton(CharacterInstance* top) {
  for (CharacterInstance* i = top; i; i = i->NextInSubtree(top)) {
    if (i->CharacterTypeOrNone() == kCharacterButton) return i;
  }
  return nullptr;
}

int FocusByPath(NativeArgs& c, const char* text) {
  Timeline* base = c.call->caller ? c.call->caller : c.player->level_zero();
  Timeline* clip = base ? c.player->FindTarget(base, text, false) : nullptr;
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (clip && instance) {
    if (c.player->TimelineRootSwfVersion(clip) >= kFirstFocusVersion) {
      if (!CanTakeFocus(instance)) return 0;
      c.player->input().SetInputFocus(instance);
      return c.player->FocusChanged();
    }
    if (instance->CharacterTypeOrNone() == kCharacterEditText) {
      return c.player->input().SetInputFocus(instance);
    }
    CharacterInstance* button = FirstButton(instance);
    return button ? c.player->input().SetInputFocus(button) : 0;
  }
  if (clip) return 0;
  // Not a clip: the text field bound to the variable of that name.
  ScopedText qualified(c.player, base ? c.player->QualifyVariablePath(base, text) : nullptr);
  EditText* field =
      qualified.get() ? c.player->clips().variable_bindings().FirstField(qualified.get()) : nullptr;
  CharacterInstance* field_instance = field ? c.player->clips().TextFieldInstance(field) : nullptr;
  return field_instance ? c.player->input().SetInputFocus(field_instance) : 0;
}

void SetFocus(NativeArgs& c) {
  int result = 0;
  if (c.argc() == 1) {
    const int type = c.Arg(0)->GetType();
    if (type == AsValue::kTypeUndefined || type == AsValue::kTypeNull) {
      result = c.player->input().SetInputFocus(nullptr);
    } else {
      ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
      if (text.get()) result = FocusByPath(c, text.get());
    }
  }
  c.call->result.SetBoolean(c.cells, result != 0);
}

// The placed instance of a Button object.
CharacterInstance* ButtonInstance(NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  if (!self || self->kind() != AsObject::kKindButton) return nullptr;
  Timeline* timeline = self->GetTimeline();
  return timeline ? timeline->own_instance : nullptr;
}

}  // namespace

int32_t KeyAsciiOf(uint16_t host_key) {
  switch (host_key) {
    case 1:
    case 2:
    case 14:
    case 15:
    case 302:
    case 303:
    case 304:
      return 0;
    case 6:
      return 127;
    case 18:
    case 300:
      return 9;
    case 19:
      return 27;
    default:
      return host_key;
  }
}

void AnswerKeyCall(AsNativeCall* call, KeyEventData* current) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  const int32_t n = c.argc() >= 1 ? c.player->ValueToInt(c.Arg(0)) : 0;
  switch (call->index) {
    case kGetAscii:
      call->result.SetInt(c.cells, current ? KeyAsciiOf(current->key) : 0);
      break;
    case kGetCode:
      if (current && current->text) {
        call->result.SetCString(c.cells, current->text, c.player->GetActiveSwfVersion(),
                                c.player->PlatformCodePage());
      } else {
        call->result.SetInt(c.cells, current ? current->GetKeyCode() : 0);
      }
      break;
    case kIsDown:
      call->result.SetBoolean(c.cells, n >= 0 && n <= 255 && c.player->IsKeyDown(n));
      break;
    case kIsToggled:
      call->result.SetBoolean(c.cells, false);
      break;
    default:
      break;
  }
}

void KeyProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  AnswerKeyCall(call, call->player->input().CurrentKeyEvent());
}

void SelectionProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  switch (call->index) {
    case kGetBeginIndex:
    case kGetEndIndex:
    case kGetCaretIndex:
      call->result.SetInt(c.cells, -1);
      break;
    case kGetFocus:
      GetFocus(c);
      break;
    case kSetFocus:
      SetFocus(c);
      break;
    default:
      // setSelection has no effect.
      break;
  }
}

void ButtonProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  if (call->index == kButtonConstructor) {
    AsObject* self = c.player->ObjectOfValue(&call->self);
    // Placed buttons' objects are constructed here too: they need the kind
    // for the accessors to reach their instance.
    if (!call->constructing || !self) return;
    self->set_kind(AsObject::kKindButton);
    AsObject* proto = self->GetPrototype(c.player->GetActiveSwfVersion());
    AsObject* holder = proto ? proto : self;
    if (!holder->FindPropertyByName("tabIndex"))
      holder->AddNativeAccessors("tabIndex\0", &ButtonProc, kTabIndexGet, true);
    return;
  }
  CharacterInstance* instance = ButtonInstance(c);
  if (!instance) return;
  switch (call->index) {
    case kTabIndexGet:
      if (instance->tab_index != -1) call->result.SetInt(c.cells, instance->tab_index);
      break;
    case kTabIndexSet: {
      if (c.argc() < 1) break;
      const int type = c.Arg(0)->GetType();
      if (type == AsValue::kTypeUndefined || type == AsValue::kTypeNull) {
        instance->SetTabIndex(-1);
      } else {
        instance->SetTabIndex(static_cast<int32_t>(c.player->ValueToNumber(c.Arg(0)).ToInt()));
      }
      break;
    }
    case kButtonGetDepth:
      call->result.SetInt(c.cells, static_cast<int32_t>(instance->depth - kScriptDepthOffset));
      break;
    default:
      break;
  }
}
