// The clips' side of the player: the timelines of the clips its display
// list places, the text fields bound to timeline variables, the classes
// registered for symbols, what calls of script functions keep (the default
// this, the "arguments" accessors), and the player's own work on clips,
// paths and the text fields they show.
//
// The player holds it by value; its lookups and calls stay on the player
// (they are the script machine's operations) and read this state through
// an inline accessor.
#ifndef PLAYER_CORE_CLIPS_CLIPS_H_
#define PLAYER_CORE_CLIPS_CLIPS_H_

#include <cstdint>

#include "player/core/clips/class_registry.h"
#include "player/core/clips/clip_timelines.h"
#include "player/core/clips/variable_bindings.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"

class AsScopeChain;
struct AsProperty;
class CharacterInstance;
class CorePlayer;
class EditText;
class SecurityContext;
class Timeline;

class Clips {
 public:
  // What a variable lookup reads of the running code once, not per scope
  // entry or prototype: its version rules and the security context it runs
  // in. Nothing a lookup does before its last step changes them.
  struct LookupRules {
    bool old_code;
    bool exact;
    // How objects compare member names (AsObject::CaseSensitive).
    bool case_sensitive;
    int version;
    SecurityContext* current;
  };

  explicit Clips(CorePlayer* player) : player_(player), timelines_(player) {}
  Clips(const Clips&) = delete;
  Clips& operator=(const Clips&) = delete;

  // ---- Its parts ----
  ClipTimelines& timelines() { return timelines_; }
  VariableBindings& variable_bindings() { return bindings_; }
  ClassRegistry& class_registry() { return classes_; }

  // ---- What calls keep (function_frame.cpp) ----
  // The this of a call without one; one reference, or null.
  AsObject* default_this() const { return default_this_; }
  void set_default_this(AsObject* object) { default_this_ = object; }
  // The getter (0) and setter (1) function of "arguments", undefined until
  // first made.
  AsValue* arguments_accessor(int which) {
    return which == 0 ? &arguments_getter_ : &arguments_setter_;
  }

  // ---- Variable lookup (variable_lookup.cpp) ----
  LookupRules CurrentLookupRules();

  // A plain name's last read through a scope of the running code's own
  // context: the scope's objects up to the one that held it (the ones
  // before it had nothing by that name and nothing a lookup would go on
  // to), the member found there, and the member epoch then. It holds while
  // the epoch, the name, the letter-case rule and those objects are the
  // same; the member's flags and value are read again each time.
  struct VariableHit {
    static constexpr int kMaxDepth = 4;
    static constexpr int8_t kUnknown = -1;
    AsName* name = nullptr;
    AsProperty* property = nullptr;
    uint64_t epoch = 0;
    // The kept scope it was found in (ScopeKept::generation), or 0.
    uint64_t scope_generation = 0;
    // Whether the name is a clip property's (1, 0, or kUnknown until a
    // store asks).
    int8_t clip_property = kUnknown;
    AsObject* objects[kMaxDepth] = {};
    int depth = 0;
    bool case_sensitive = false;

    // Whether it may stand for a lookup of `wanted` by this case rule over
    // count scope objects, no member having changed since; each object is
    // then checked by SameObject.
    bool StandsFor(const AsName* wanted, bool case_rule, int count) const {
      return name == wanted && epoch == MemberEpoch::Now() && case_sensitive == case_rule && depth != 0 &&
             depth <= count;
    }
    // Object k of the scope is the one it was found through, of the running
    // context; taken as said within the kept scope it was found in.
    bool SameObject(int k, AsObject* const* scope, const SecurityContext* current, bool same_scope) const {
      AsObject* object = objects[k];
      return same_scope || (scope[k] == object && object->security_context() == current && object->player());
    }
  };
  // The last own scope (see CollectOwnScope in variable_lookup.cpp): its
  // objects, for the chain with its stamp, the scope epoch, the timeline
  // put in place of its entry, the running context and whether the class
  // library was setting itself up. It holds while all of them are the same.
  struct ScopeKept {
    static constexpr int kMaxObjects = 12;
    const AsScopeChain* chain = nullptr;
    uint64_t stamp = 0;
    uint64_t epoch = 0;
    Timeline* timeline = nullptr;
    SecurityContext* current = nullptr;
    bool internal_call = false;
    int count = 0;
    int timeline_index = -1;
    // Bit k: objects[k] is of another context that shared the running
    // code's rights (SecurityContext::SharesRights), asked again at each use.
    uint32_t shared = 0;
    // Given anew each time the scope is made (never 0).
    uint64_t generation = 0;
    AsObject* objects[kMaxObjects] = {};
  };
  ScopeKept* scope_kept() { return &scope_kept_; }
  VariableHit* variable_hit(const AsName* name) {
    const uint64_t mixed =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ull;
    return &variable_hits_[(mixed >> 32) & (kVariableHits - 1)];
  }

  // ---- Target paths (target_paths.cpp) ----
  // What "_root" and a leading "/" name from the clip: its level's root,
  // or the nearest clip above that locks the root.
  Timeline* RootOf(Timeline* clip);
  // The clip that holds the clip, or null for a level root.
  static Timeline* ParentClipOf(Timeline* clip);
  // The level of the clip's level root; -1 off the levels.
  int32_t LevelOf(Timeline* clip);

  // ---- The frame step and its events ----
  // The deferred queue's blocks go behind the main queue's
  // (clip_actions.cpp).
  void AppendDeferredQueue();
  // "onResize" to the Stage listeners (global_broadcast.cpp).
  void BroadcastStageResize();

  // ---- Text fields of clips (text_field_services.cpp) ----
  // The placed instance of a text field, and the name of the variable it
  // shows (null when none).
  static CharacterInstance* TextFieldInstance(EditText* field);
  static const char* TextFieldVariable(EditText* field);
  // The field takes input: an input field (not read-only) or an HTML one.
  static bool TextFieldTakesInput(EditText* field);
  // Shows the variable's value in a bound text field, unless the field is
  // being edited.
  void ShowVariableInTextField(EditText* field, const AsValue* value);
  // The field waits for the host's text, or its instance is in the
  // editing state.
  bool IsTextFieldBeingEdited(EditText* field);

  // ---- Their geometry (text_field_geometry.cpp) ----
  // A text field's scroll line and its maximum (0-based), and a new one.
  static int32_t TextFieldScroll(EditText* field, bool maximum);
  static void SetTextFieldScroll(EditText* field, int32_t line);
  // A text field that shows nothing from the variable any more.
  static void ClearTextFieldVariable(EditText* field);
  // A field's layout, and a new width or height (twips) from its left or
  // top edge; false when the edge stays where it is.
  static void RelayoutTextField(CharacterInstance* field);
  static bool ResizeTextField(CharacterInstance* field, bool width, int64_t twips);
  // Scrolls the first scrollable text field under the point by the lines;
  // *clip gets the clip under the point (null when none). False when
  // nothing scrolled.
  bool ScrollFieldUnderPoint(int32_t x, int32_t y, int64_t lines, Timeline** clip);

 private:
  CorePlayer* player_;
  // Before the display list in the player, and gone after it: the list
  // detaches the running timelines as it shuts down.
  ClipTimelines timelines_;
  VariableBindings bindings_;
  ClassRegistry classes_;
  AsObject* default_this_ = nullptr;
  AsValue arguments_getter_ = AsValue::Undefined();
  AsValue arguments_setter_ = AsValue::Undefined();
  static constexpr int kVariableHits = 64;
  VariableHit variable_hits_[kVariableHits];
  ScopeKept scope_kept_;
};

#endif  // PLAYER_CORE_CLIPS_CLIPS_H_
