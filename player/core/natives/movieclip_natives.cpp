// Table 900: the methods and accessors of MovieClip.prototype. Each works on
// the clip that this denotes; the methods marked "by path" take this as a
// target path resolved from the calling timeline, so they also work on a
// path text. Positions cross the script boundary in pixels and are twips
// inside. No method raises an error: a missing receiver, a missing argument
// or a refused depth gives undefined (or false) and changes nothing.
#include "player/core/natives/movieclip_natives.h"

#include <cstring>
#include <new>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/native_args.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/fixed_matrix.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/security_context.h"

namespace {

// Script depths 0 to 1048575 can be removed by removeMovieClip.
constexpr int64_t kMaxRemovableDepth = kScriptDepthOffset + 1048575;
// getNextHighestDepth passes over the reserved depths from here on.
constexpr int32_t kReservedDepths = 0x7efffffd;


}  // namespace

bool MayActOnSelf(AsNativeCall* call) {
  // The method may be another movie's, or reached through call or apply:
  // what decides is whether the running code may reach the clip.
  Timeline* self = call->self.GetTimeline();
  // A receiver that is no clip passes the test, so a by-path method can still be called on a path
  // text; the other methods then find Receiver() null.
  return !self || call->player->CanAccessTimeline(self, ScriptPlayer::kAccessToChange);
}

namespace {

// One call of the table.
struct ClipCall : NativeArgs {
  explicit ClipCall(AsNativeCall* c) : NativeArgs(c) {}
  // The code that runs is SWF 6 or later, or no script runs.
  bool NewRules() const { return !player->HasScriptFrame() || player->GetActiveSwfVersion() >= 6; }
  // Paths and variable names are looked up from here; level zero stands in when the call has no
  // calling timeline.
  Timeline* Base() const { return call->caller ? call->caller : player->movies().level_zero(); }
  // The clip this refers to.
  Timeline* Receiver() const { return call->self.GetTimeline(); }
  // A value read as a target path from the calling timeline.
  Timeline* PathTarget(const AsValue* value) const {
    // The scoped text lives until the lookup is done; a value that yields no text gives no target.
    ScopedText path(player, player->ValueToString(value));
    return path.get() ? player->FindTarget(Base(), path.get(), false) : nullptr;
  }
  Timeline* ReceiverByPath() const { return PathTarget(&call->self); }
  void SetPixels(AsObject* object, const char* name, int32_t twips) const {
    FixedNumber n;
    // The reverse of ToTwips. The fraction is kept, so 50 twips are written as 2.5 pixels.
    n.FromTwips(twips);
    object->SetNumberProperty(name, n, 0, 0);
  }
};

// The instance of a clip's own timeline (not a shape's, whose instance
// borrows its parent's timeline).
CharacterInstance* InstanceOf(Timeline* clip) {
  // A null clip gives null, so callers can pass Receiver() or PathTarget() straight in and test
  // only the result.
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  return instance && instance->timeline == clip ? instance : nullptr;
}

// The same two-way link as in InstanceOf, asked from the instance's side. A shape's timeline is
// its parent's, whose own_instance is the parent, so a shape answers false.
bool IsClipInstance(const CharacterInstance* instance) {
  return instance && instance->timeline && instance->timeline->own_instance == instance;
}

int32_t ToTwips(CorePlayer* player, const AsValue* value) {
  FixedNumber twips;
  // The multiplication comes before the conversion to an integer so that parts of a pixel survive:
  // 2.5 gives 50 twips, where converting first would give 40.
  FixedNumber::TimesTwenty(twips, player->ValueToNumber(value));
  return static_cast<int32_t>(twips.ToInt());
}

// ---- attachMovie and createEmptyMovieClip ----

// The depth rules both forms share; false when the depth is refused.
bool PlacementDepthAllowed(const ClipCall& c, int64_t depth) {
  // The depth is already internal here: script depth -16384 arrives as 0 and passes, -16385
  // arrives as -1 and is refused under the newer rules. Older code may go below zero; the upper
  // limit holds for both.
  if (depth < 0 && c.NewRules()) return false;
  return depth <= kMaxScriptPlacementDepth;
}

// Takes linkage name, instance name, depth and an optional init object. Everything is checked
// before PlaceScriptClip, which is what removes the clip already at the depth, so a refused call
// leaves that clip in place.
void AttachMovie(ClipCall& c) {
  if (c.argc() < 3) return;
  ScopedText linkage(c.player, c.player->ValueToString(c.Arg(0)));
  ScopedText name(c.player, c.player->ValueToString(c.Arg(1)));
  // The offset is a 64-bit constant, so the sum cannot wrap: script depth 2147483647 becomes
  // 2147500031, which the upper limit then refuses. A 32-bit sum would turn negative.
  const int64_t depth = c.IntArg(2) + kScriptDepthOffset;
  Timeline* parent = c.Receiver();
  if (!linkage.get() || !name.get() || !parent || !PlacementDepthAllowed(c, depth)) return;
  CharacterEntry* character = parent->FindExportedCharacter(linkage.get());
  if (character && character->type == kCharacterImportAlias &&
      c.player->GetActiveSwfVersion() >= 6) {
    // A library's re-export is an alias of an alias.
    character = CharacterEntry::FollowAliases(character);
  }
  if (!character) return;
  // Declared outside the if so that the copy lives until PlaceScriptClip has returned; init_object
  // is derived from this copy, not from the argument.
  ScopedValue init(c.cells);
  AsObject* init_object = nullptr;
  if (c.argc() >= 4) {
    init.value.CopyValue(c.cells, c.Arg(3));
    init_object = c.player->ValueToObject(&init.value);
  }
  PlaceScriptClip(c.call, ScriptClipPlacement{parent, character, name.get(), depth, init_object});
}

// ---- Depths ----

void SwapDepths(ClipCall& c) {
  Timeline* clip = c.ReceiverByPath();
  CharacterInstance* instance = InstanceOf(clip);
  // The swap takes place in the display list under the parent, so a clip without a parent, such as
  // a root, has nothing to trade places with.
  if (c.argc() < 1 || !instance || !instance->parent || !instance->display_list) return;
  CharacterInstance* parent = instance->parent;
  int64_t target = 0;
  const int type = c.Arg(0)->GetType();
  // Only a real number counts as a depth. Any other type is read as a target path, so the text "5"
  // names a clip and not depth 5.
  if (type == AsValue::kTypeInt || type == AsValue::kTypeNumber) {
    target = c.IntArg(0) + kScriptDepthOffset;
  } else {
    CharacterInstance* other = InstanceOf(c.PathTarget(c.Arg(0)));
    // Depths are compared among the children of one parent; a clip under another parent has no
    // place to swap with.
    if (!other || other->parent != parent) return;
    target = other->depth;
  }
  // Negative depths hold the clips that wait for their unload work.
  if (instance->depth < 0 || target < 0 || instance->depth > kMaxScriptPlacementDepth ||
      target > kMaxScriptPlacementDepth) {
    return;
  }
  // The range test above leaves target between 0 and kMaxScriptPlacementDepth, so the cast loses
  // nothing. Whether a clip sits at a numeric target is not asked here.
  instance->display_list->SwapDepths(parent, instance->depth, parent, static_cast<int32_t>(target));
}

void GetNextHighestDepth(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.Receiver());
  if (!instance) return;
  // Starting at -1 makes 0 the answer for a clip without children, and for one whose children all
  // lie below script depth 0. Children at script depths 3 and 5 give 6.
  int64_t highest = -1;
  for (const CharacterInstance* child = instance->first_child; child;
       child = child->next_sibling) {
    if (child->depth >= kReservedDepths) continue;
    // Back to script depth: a child at internal depth 1 counts as -16383, which never exceeds the
    // starting -1 and so has no influence.
    const int64_t depth = int64_t{child->depth} - kScriptDepthOffset;
    if (depth > highest) highest = depth;
  }
  c.call->result.SetInt(c.cells, static_cast<int32_t>(highest + 1 > 0 ? highest + 1 : 0));
}

void GetInstanceAtDepth(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.Receiver());
  if (c.argc() < 1 || c.IsUndefined(0) || !instance) return;
  const int64_t depth = c.IntArg(0) + kScriptDepthOffset;
  if (depth > kMaxScriptPlacementDepth) return;
  // The first child at the depth decides and the search ends there. If it is a shape or another
  // instance without a timeline of its own, the result stays undefined.
  for (CharacterInstance* child = instance->first_child; child; child = child->next_sibling) {
    if (child->depth != depth) continue;
    if (!IsClipInstance(child)) return;
    Timeline* found = child->timeline;
    SecurityContext* own = c.player->TimelineSecurityContext(found);
    SecurityContext* root = c.player->TimelineSecurityContext(c.player->movies().level_zero());
    // A missing security context on either side counts as a different domain, which leaves the
    // decision to CanAccessObject. A clip that passes neither test is reported as undefined, just
    // like an empty depth.
    const bool same_domain = own && root && own->GetDomain(0) == root->GetDomain(0);
    if (same_domain || c.player->CanAccessObject(&found->script_object, 0)) {
      c.call->result.SetClip(c.cells, found);
    }
    return;
  }
}

// ---- Geometry ----

void ConvertPoint(ClipCall& c, bool to_global) {
  CharacterInstance* instance = InstanceOf(c.ReceiverByPath());
  // Exactly one argument is accepted; with a second one the point is left as it is.
  if (c.argc() != 1 || !instance) return;
  AsObject* point = c.player->ObjectOfValue(c.Arg(0));
  if (!point) return;
  AsProperty* x = point->FindPropertyByName("x");
  AsProperty* y = point->FindPropertyByName("y");
  auto numeric = [](const AsProperty* p) {
    // A missing property gets -1, which matches neither number type, so it fails the test like a
    // value of the wrong type.
    const int type = p ? p->value.GetType() : -1;
    return type == AsValue::kTypeInt || type == AsValue::kTypeNumber;
  };
  // Both coordinates must already be numbers; a text such as "5" is not converted. Testing both
  // before any write means the point is changed entirely or not at all.
  if (!numeric(x) || !numeric(y)) return;
  IntPoint p{ToTwips(c.player, &x->value), ToTwips(c.player, &y->value)};
  if (to_global) {
    c.player->LocalToGlobal(instance, &p, false);
  } else {
    c.player->GlobalToLocal(instance, &p, false);
  }
  // The answer goes into the object the script passed in, and the call's own result stays
  // undefined. Coordinates went through whole twips, so they come back in steps of 0.05 pixel.
  c.SetPixels(point, "x", p.x);
  c.SetPixels(point, "y", p.y);
}

void HitTest(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.ReceiverByPath());
  if (!instance) return;
  // Set before the tests so that every early return below answers false. Only a receiver that is
  // no clip, handled above, leaves undefined.
  c.call->result.SetBoolean(c.cells, false);
  if (c.argc() >= 2) {
    IntPoint p{ToTwips(c.player, c.Arg(0)), ToTwips(c.player, c.Arg(1))};
    const bool shape = c.argc() >= 3 && c.player->ValueToBoolean(c.Arg(2));
    // The script gives the point in level zero's coordinates. Converting it to the stage's puts it
    // in the same space as the bounds from GetStageBounds; without a level zero instance it is
    // used unchanged.
    if (CharacterInstance* root = InstanceOf(c.player->movies().level_zero())) {
      c.player->LocalToGlobal(root, &p, false);
    }
    bool hit = false;
    if (shape) {
      // The shapes' edges lie in the raster's sub-pixels, where the camera
      // puts the stage: it holds the host's view and the antialias factor.
      // (The view and a shift by the factor on top of it would move the
      // point twice: twips taken for pixels.)
      DisplayList* list = instance->display_list;
      if (!list) return;
      MatrixTransformPoint(list->camera(), p, &p);
      // Once the frame has used up its time the test is given up, and the false set at the start
      // stands.
      if (c.player->IsFrameOverTime()) return;
      // The edges cached by an earlier test follow what script moved since.
      list->RefreshBranch(instance);
      TransformPair pair;
      instance->GetParentTransform(&pair);
      CharacterInstance* found = nullptr;
      // A hit counts only when the search also names the instance it found. The transform passed
      // in is that of the clip's parent.
      hit = instance->FindShapeAt(&found, pair, p, false, false) && found;
      // The search itself may have run out of time, so its answer is dropped and not reported as a
      // hit.
      if (c.player->IsFrameOverTime()) return;
    } else {
      IntRect bounds;
      // Without the shape flag the bounding box decides, so a point in an empty corner of a round
      // clip still hits.
      c.player->GetStageBounds(instance, &bounds, false);
      hit = RectContainsPoint(&bounds, p);
    }
    c.call->result.SetBoolean(c.cells, hit);
    return;
  }
  // One argument names another clip, and the two stage boxes are compared, not the shapes. Without
  // arguments the result stays false.
  if (c.argc() == 1) {
    CharacterInstance* other = InstanceOf(c.PathTarget(c.Arg(0)));
    if (!other) return;
    IntRect a, b;
    c.player->GetStageBounds(instance, &a, false);
    c.player->GetStageBounds(other, &b, false);
    c.call->result.SetBoolean(c.cells, RectsOverlap(&a, &b));
  }
}

void GetBounds(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.ReceiverByPath());
  // Without an argument the clip is its own coordinate space. An argument that resolves to no clip
  // makes space null and the call returns undefined; it does not fall back to the clip.
  CharacterInstance* space = c.argc() >= 1 ? InstanceOf(c.PathTarget(c.Arg(0))) : instance;
  if (!instance || !space) return;
  // The clip's own coordinates: its matrix set aside meanwhile.
  const FixedMatrix saved = instance->matrix;
  instance->matrix.SetIdentity();
  IntRect bounds;
  instance->GetBounds(&bounds, false);
  // The matrix has to be back before the corners are mapped, since LocalToGlobal starts from this
  // same instance and would otherwise convert without its placement.
  instance->matrix = saved;
  // An empty box is passed on as it is: mapping its corners would add points to the result and
  // make it look like a real area.
  if (space != instance && !bounds.IsEmpty()) {
    // All four corners are needed because a rotation can make any of them the outermost: a 100 by
    // 100 square turned by 45 degrees needs a box about 141 wide, which two opposite corners alone
    // would not give.
    const IntPoint corners[4] = {{bounds.xmin, bounds.ymin},
                                 {bounds.xmax, bounds.ymin},
                                 {bounds.xmin, bounds.ymax},
                                 {bounds.xmax, bounds.ymax}};
    IntRect mapped;
    mapped.SetEmpty();
    for (IntPoint corner : corners) {
      c.player->LocalToGlobal(instance, &corner, false);
      c.player->GlobalToLocal(space, &corner, false);
      RectAddPoint(corner, &mapped);
    }
    bounds = mapped;
  }
  AsObject* out = c.call->result.NewObject(c.player, false);
  if (!out) return;
  c.SetPixels(out, "xMin", bounds.xmin);
  c.SetPixels(out, "xMax", bounds.xmax);
  c.SetPixels(out, "yMin", bounds.ymin);
  c.SetPixels(out, "yMax", bounds.ymax);
}

void GetBytes(ClipCall& c, bool total) {
  int64_t loaded = 0;
  int64_t all = 0;
  // Without a movie the result stays undefined and is not 0, so script can tell the two apart.
  if (!ClipByteCounts(c.Receiver(), &loaded, &all)) return;
  c.call->result.SetInt(c.cells, static_cast<int32_t>(total ? all : loaded));
}

// ---- Masks ----

void SetMask(ClipCall& c) {
  if (c.argc() < 1) return;
  CharacterInstance* instance = InstanceOf(c.Receiver());
  // From here on a refused mask answers false; only a call without arguments leaves undefined.
  c.call->result.SetBoolean(c.cells, false);
  const int type = c.Arg(0)->GetType();
  // Null or undefined takes the mask away. The clip is then invalidated so that it is drawn again
  // without it, and the answer is true even if there was no mask.
  if (type == AsValue::kTypeNull || type == AsValue::kTypeUndefined) {
    if (!instance) return;
    UnpairMask(instance);
    instance->Invalidate();
    c.call->result.SetBoolean(c.cells, true);
    return;
  }
  CharacterInstance* mask = InstanceOf(c.PathTarget(c.Arg(0)));
  // A clip cannot be its own mask, so that pairing is refused with false.
  if (!instance || !mask || mask == instance) return;
  PairMask(instance, mask);
  c.call->result.SetBoolean(c.cells, true);
}

// ---- Frames ----

void GotoFrame(ClipCall& c, bool play) {
  Timeline* clip = c.Receiver();
  if (c.argc() < 1 || !clip) return;
  ScopedText reference(c.player, c.player->ValueToString(c.Arg(0)));
  Timeline* target = nullptr;
  int frame = 0;
  // The argument is read as text whether it is a frame number or a label. ResolveFrame also gives
  // the timeline the reference belongs to, so the jump and the play below go to target and not to
  // clip.
  if (!reference.get() || !c.player->ResolveFrame(reference.get(), clip, &target, &frame)) return;
  c.player->TimelineGotoFrame(target, frame);
  // Play comes after the jump; the stop form makes no further call here.
  if (play) c.player->TimelinePlay(target);
}

void StepFrame(ClipCall& c, int delta) {
  Timeline* clip = c.Receiver();
  if (!clip) return;
  const int64_t frame = int64_t{clip->current_frame} + delta;
  // Frames count from 0, so prevFrame on the first frame works out -1 and stays at 0. The upper
  // end is not tested here but left to TimelineGotoFrame.
  c.player->TimelineGotoFrame(clip, static_cast<int>(frame < 0 ? 0 : frame));
}

// ---- Copies, removal and dragging ----

void DuplicateMovieClip(ClipCall& c) {
  Timeline* clip = c.Receiver();
  if (c.argc() < 1 || !clip) return;
  ScopedText name(c.player, c.player->ValueToString(c.Arg(0)));
  // Without a depth argument the copy goes to script depth 0, which is 16384 in the display list.
  const int64_t depth = (c.argc() >= 2 ? c.IntArg(1) : 0) + kScriptDepthOffset;
  if (!name.get() || depth > INT32_MAX) return;
  ScopedValue init(c.cells);
  AsObject* init_object = nullptr;
  if (c.argc() >= 3) {
    init.value.CopyValue(c.cells, c.Arg(2));
    init_object = c.player->ValueToObject(&init.value);
  }
  // init is still in scope here, so the init object taken from it can be used throughout the
  // copying.
  CharacterInstance* copy =
      c.player->DuplicateClip(clip, name.get(), static_cast<int32_t>(depth), init_object);
  // Under the older rules the copy is made all the same, but the script gets undefined back.
  if (c.NewRules() && IsClipInstance(copy)) c.call->result.SetClip(c.cells, copy->timeline);
}

void RemoveMovieClip(ClipCall& c) {
  Timeline* clip = c.Receiver();
  CharacterInstance* instance = InstanceOf(clip);
  // The range is internal depth 16384 to 1064959. Clips below it, such as one at internal depth 1,
  // stay where they are; swapDepths to a script depth of 0 or more brings a clip into reach.
  if (!instance || instance->depth < kScriptDepthOffset || instance->depth > kMaxRemovableDepth) {
    return;
  }
  c.player->RemoveOrUnloadClip(clip, false);
}

void StartDrag(ClipCall& c) {
  Timeline* clip = c.Receiver();
  if (!clip || !c.player->HasMouse()) return;
  const bool lock = c.argc() >= 1 && c.player->ValueToBoolean(c.Arg(0));
  // Without a second argument the drag has no limits: the fourth parameter is false and the zeros
  // after it only fill the places.
  if (c.argc() < 2 || c.IsUndefined(1)) {
    c.player->StartDrag(clip, lock, false, 0, 0, 0, 0);
    return;
  }
  int32_t edges[4] = {0, 0, 0, 0};
  // Edges that are not given stay 0, so startDrag(true, 10, 20) limits the drag with 10, 20, 0, 0.
  // The values are passed on as whole script numbers, without a conversion to twips here.
  for (int i = 0; i < 4 && i + 1 < c.argc(); ++i) {
    edges[i] = static_cast<int32_t>(c.IntArg(i + 1));
  }
  c.player->StartDrag(clip, lock, true, edges[0], edges[1], edges[2], edges[3]);
}

// ---- Accessors ----

void TabIndex(ClipCall& c, bool set) {
  CharacterInstance* instance = InstanceOf(c.Receiver());
  if (!instance) return;
  if (!set) {
    // -1 stands for "no tab index", so the getter leaves undefined. Setting undefined or null
    // stores that same -1 below.
    if (instance->tab_index != -1) c.call->result.SetInt(c.cells, instance->tab_index);
    return;
  }
  if (c.argc() < 1) return;
  const int type = c.Arg(0)->GetType();
  if (type == AsValue::kTypeUndefined || type == AsValue::kTypeNull) {
    instance->SetTabIndex(-1);
    return;
  }
  instance->SetTabIndex(static_cast<int32_t>(c.player->ValueToNumber(c.Arg(0)).ToInt()));
}

// The lock-root flag is the clip's own "_lockroot" member, where the
// "_root" lookup reads it. Target paths are worked out when asked for, so
// no cached path of the clip or below it goes stale.
void LockRoot(ClipCall& c, bool set) {
  Timeline* clip = c.Receiver();
  if (!clip) return;
  AsObject* object = &clip->script_object;
  if (!set) {
    AsProperty* lock = object->FindPropertyByName("_lockroot");
    // A clip that never had the member answers false, not undefined.
    c.call->result.SetBoolean(c.cells, lock && c.player->ValueToBoolean(&lock->value));
    return;
  }
  if (c.argc() < 1) return;
  // The value is turned into a boolean before it is stored, so the member holds true or false
  // whatever the script assigned.
  object->SetBooleanProperty("_lockroot", c.player->ValueToBoolean(c.Arg(0)), 0,
                             kPropDontEnum | kPropNoInheritedSetter);
}

// new vorla.geom.Transform(this).
void GetTransform(ClipCall& c) {
  if (!c.Receiver()) return;
  ScopedValue constructor(c.cells);
  // The class is looked up by name at every call, from the calling timeline. If nothing is found,
  // or the value is no object, the result stays undefined.
  if (!c.player->GetVariableByName(c.Base(), "vorla.geom.Transform", &constructor.value) ||
      !c.player->ObjectOfValue(&constructor.value)) {
    return;
  }
  OperandStack& stack = c.player->operandStack;
  // The stack height before the push is the mark for the rest: a result is recognised by lying
  // above it, and the stack is cut back to it at the end.
  const int32_t base = stack.count();
  // The clip is the single argument, matching the count of 1 in the call below.
  c.player->PushCopy(&c.call->self);
  bool done = true;
  // A true answer means that actions are still to be run, so the queue is run here before the
  // result is fetched; otherwise done keeps its true.
  if (c.player->CallFunctionValue(nullptr, c.Base(), &constructor.value, 1, true)) {
    done = c.player->RunActionQueue(1, 0) != 0;
  }
  if (done && stack.count() > base) c.player->PopValue(&c.call->result);
  // Reached whether or not the constructor finished, so nothing it left on the operand stack leaks
  // into the caller's expressions.
  stack.DropTo(base);
}

// The receiver takes the matrix and colour transform of the clip a
// Transform object was made for.
void SetTransform(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.Receiver());
  AsObject* transform = c.argc() >= 1 ? c.Arg(0)->GetObject() : nullptr;
  // The kind must be tested before the cast below: only for a Transform object is native_data read
  // as an object reference.
  if (!instance || !transform || transform->kind() != AsObject::kKindTransform) return;
  auto* ref = reinterpret_cast<AsObjectRef*>(transform->extra()->native_data);
  // The object holds a reference to its clip, not a copy of the values. The matrix is thus the
  // source's at this moment, and a reference that no longer resolves changes nothing.
  AsObject* source_object = ref ? ref->Resolve(false) : nullptr;
  CharacterInstance* source = InstanceOf(source_object ? source_object->GetTimeline() : nullptr);
  if (!source) return;
  instance->SetMatrix(source->matrix);
  instance->SetCxForm(source->cxform);
  instance->flags |= CharacterInstance::kScriptControlled;
  instance->Invalidate();
}

void GetSWFVersion(ClipCall& c) {
  Timeline* clip = c.Receiver();
  Movie* root = clip ? clip->root_movie : nullptr;
  // A receiver that is no clip, or a root movie whose content is not SWF, answers -1, so this
  // method sets a result in each case.
  const int version = root && root->content_type == kContentSwf ? root->GetSwfVersion() : -1;
  c.call->result.SetInt(c.cells, version);
}

// The clip shows the bitmap through a character of its own (type 12, id
// -1) that holds the reference; the placed instance is attached to it, so
// that pixel changes draw it again. The character goes with its last user
// (DisplayList::ReleaseAttachedBitmap).
void AttachBitmap(ClipCall& c) {
  CharacterInstance* instance = InstanceOf(c.Receiver());
  if (!instance || c.argc() < 2 || !instance->display_list) return;
  BitmapData* bitmap = BitmapDataOfObject(c.Arg(0)->GetObject());
  const int64_t depth = c.IntArg(1) + kScriptDepthOffset;
  if (!bitmap || depth < 0) return;
  Timeline* base = c.Base();
  Movie* owner = base ? base->root_movie : nullptr;
  CharacterEntry* entry = NewStandaloneCharacter(c.player->HeapAllocator(), owner, 0xFFFF);
  if (!entry) return;
  entry->type = kCharacterAttachedBitmap;
  // The order is xmin, xmax, ymin, ymax, in twips: a bitmap of 100 by 50 pixels gets 0, 2000, 0,
  // 1000.
  entry->bounds = IntRect{0, bitmap->width() * 20, 0, bitmap->height() * 20};
  BitmapDataRef* ref = BitmapDataRef::New(bitmap, nullptr);
  if (!ref) {
    ::operator delete(entry);
    // Nothing else refers to the new character yet, so it is freed here by hand.
    return;
  }
  entry->u.bitmap_data = ref;
  if (c.argc() >= 3) {
    ScopedText snapping(c.player, c.player->ValueToString(c.Arg(2)));
    const char* text = snapping.get() ? snapping.get() : "";
    // The comparison is exact, including case; any other text, or none, means auto.
    ref->pixel_snapping = strcmp(text, "never") == 0    ? BitmapDataRef::kSnapNever
                          : strcmp(text, "always") == 0 ? BitmapDataRef::kSnapAlways
                                                        : BitmapDataRef::kSnapAuto;
  }
  ref->smoothing = c.argc() >= 4 && c.player->ValueToBoolean(c.Arg(3)) ? 1 : 0;
  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasName;
  record.character = entry;
  record.depth = static_cast<int32_t>(depth);
  DisplayList* list = instance->display_list;
  // This call's own hold keeps the character through a failed placement.
  ++entry->use_count;
  // Whatever sits at the depth goes first, so the new instance takes its place and does not share
  // the depth with it.
  list->RemoveObject(instance, record.depth);
  CharacterInstance* placed = list->PlaceObject(instance, record);
  SecurityContext::Release(record.clip_actions_security);
  // The reference is tied only to an instance that really shows this character; a placement that
  // failed is skipped.
  if (placed && placed->character == entry) ref->Attach(placed);
  // Gives up the hold taken above. If an instance uses the character, the count stays positive and
  // both objects live on; otherwise this was the last user, and the reference goes before the
  // entry that points to it.
  if (--entry->use_count <= 0) {
    BitmapDataRef::Destroy(ref);
    ::operator delete(entry);
  }
}

}  // namespace

void PlaceScriptClip(AsNativeCall* call, const ScriptClipPlacement& placement) {
  CorePlayer* player = call->player;
  CharacterInstance* parent = InstanceOf(placement.parent);
  DisplayList* list = parent ? parent->display_list : nullptr;
  // Tested before RemoveObject, so a call that cannot place anything does not clear the depth.
  if (!list || !placement.character) return;
  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasName;
  record.character = placement.character;
  // Narrowed without a test: callers check the depth first, as attachMovie and
  // createEmptyMovieClip do with PlacementDepthAllowed.
  record.depth = static_cast<int32_t>(placement.depth);
  // Marks a clip made by script.
  record.ratio = 0xFFFF;
  // The record takes the caller's pointer, so the text must stay alive until this function
  // returns; the callers here hold it in a ScopedText.
  record.name = placement.name;
  record.init_object = placement.init;
  // A parent with a clip depth hands the same value on to the new child.
  if (parent->clip_depth) {
    record.flags |= PlacementRecord::kHasClipDepth;
    record.clip_depth = parent->clip_depth;
  }
  // Removal comes before placement because the new clip is to have the depth to itself.
  list->RemoveObject(parent, record.depth);
  CharacterInstance* placed = list->PlaceObject(parent, record);
  SecurityContext::Release(record.clip_actions_security);
  const bool new_rules = !player->HasScriptFrame() || player->GetActiveSwfVersion() >= 6;
  // Otherwise the clip is still placed, but the call's result is left untouched.
  if (new_rules && IsClipInstance(placed)) {
    call->result.SetClip(player->ScriptAllocator(), placed->timeline);
  }
}

CharacterEntry* ScriptEmptySprite(Movie* root) {
  if (!root) return nullptr;
  // One entry serves every empty clip of the movie, so nothing that belongs to a single clip may
  // be stored in it.
  if (CharacterEntry* found = root->FindCharacter(kCharIdScriptEmptySprite)) return found;
  CharacterEntry* entry = root->CreateCharacter(kCharIdScriptEmptySprite);
  if (!entry) return nullptr;
  entry->type = kCharacterSprite;
  // The data pointer is the movie's own, with length 0, so the entry owns no buffer and there are
  // no tags to read. With a body length of 0, ClipByteCounts reports a total of 0 for such a clip.
  entry->data = root->data();
  entry->data_length = 0;
  entry->u.sprite.frame_count = 1;
  entry->u.sprite.body_length = 0;
  return entry;
}

void CreateEmptyMovieClip(AsNativeCall* call) {
  if (!call || !call->player) return;
  ClipCall c(call);
  if (c.argc() < 2) return;
  ScopedText name(c.player, c.player->ValueToString(c.Arg(0)));
  const int64_t depth = c.IntArg(1) + kScriptDepthOffset;
  Timeline* parent = c.Receiver();
  if (!name.get() || !parent || !PlacementDepthAllowed(c, depth)) return;
  // The sprite comes from the parent's movie, not from that of the calling code. It is fetched
  // only after the arguments have passed, so a refused call does not create it.
  CharacterEntry* sprite = ScriptEmptySprite(parent->root_movie);
  if (!sprite) return;
  PlaceScriptClip(call, ScriptClipPlacement{parent, sprite, name.get(), depth, nullptr});
}

void MovieClipProc(AsNativeCall* call) {
  // A refused call returns before the result is touched, so script sees undefined, as with a
  // missing receiver.
  if (!call || !call->player || !MayActOnSelf(call)) return;
  ClipCall c(call);
  Timeline* clip = nullptr;
  switch (call->index) {
    case kClipAttachMovie:
      AttachMovie(c);
      break;
    case kClipSwapDepths:
      SwapDepths(c);
      break;
    case kClipLocalToGlobal:
    case kClipGlobalToLocal:
      ConvertPoint(c, call->index == kClipLocalToGlobal);
      break;
    case kClipHitTest:
      HitTest(c);
      break;
    case kClipGetBounds:
      GetBounds(c);
      break;
    case kClipGetBytesTotal:
    case kClipGetBytesLoaded:
      GetBytes(c, call->index == kClipGetBytesTotal);
      break;
    case kClipGetDepth:
      if (CharacterInstance* instance = InstanceOf(c.Receiver())) {
        // Back to script depth: internal 16384 reads as 0, and internal depth 1 as -16383.
        call->result.SetInt(c.cells, static_cast<int32_t>(instance->depth - kScriptDepthOffset));
      }
      break;
    case kClipSetMask:
      SetMask(c);
      break;
    case kClipPlay:
      if ((clip = c.Receiver())) c.player->TimelinePlay(clip);
      break;
    case kClipStop:
      if ((clip = c.Receiver())) c.player->TimelineStop(clip);
      break;
    case kClipNextFrame:
    case kClipPrevFrame:
      StepFrame(c, call->index == kClipNextFrame ? 1 : -1);
      break;
    case kClipGotoAndPlay:
    case kClipGotoAndStop:
      GotoFrame(c, call->index == kClipGotoAndPlay);
      break;
    case kClipDuplicateMovieClip:
      DuplicateMovieClip(c);
      break;
    case kClipRemoveMovieClip:
      RemoveMovieClip(c);
      break;
    case kClipStartDrag:
      StartDrag(c);
      break;
    case kClipStopDrag:
      // The receiver only has to be a clip: StopDrag takes none, so whatever is being dragged is
      // let go.
      if (c.Receiver() && c.player->HasMouse()) c.player->StopDrag();
      break;
    case kClipGetNextHighestDepth:
      GetNextHighestDepth(c);
      break;
    case kClipGetInstanceAtDepth:
      GetInstanceAtDepth(c);
      break;
    case kClipGetSWFVersion:
      GetSWFVersion(c);
      break;
    case kClipAttachBitmap:
      AttachBitmap(c);
      break;
    case kClipTabIndexGet:
    case kClipTabIndexSet:
      TabIndex(c, call->index == kClipTabIndexSet);
      break;
    case kClipLockRootGet:
    case kClipLockRootSet:
      LockRoot(c, call->index == kClipLockRootSet);
      break;
    case kClipTransformGet:
      GetTransform(c);
      break;
    case kClipTransformSet:
      SetTransform(c);
      break;
    default:
      // attachAudio, attachVideo, cacheAsBitmap, opaqueBackground and
      // scrollRect (401 to 406) do nothing.
      break;
  }
}

bool ClipByteCounts(Timeline* clip, int64_t* loaded, int64_t* total) {
  Movie* root = clip ? clip->root_movie : nullptr;
  // The two outputs are not written in this case, so callers must test the answer or preset them,
  // as GetBytes does.
  if (!root) return false;
  // Content of this type is counted for the movie as a whole, so every clip with this root reports
  // the same two numbers.
  if (root->content_type == kContentClipData) {
    *loaded = root->non_swf_received;
    *total = root->expected_total;
    return true;
  }
  *loaded = clip->data_length;
  if (clip->IsRootMovie()) {
    *total = root->total_length;
  } else {
    // A clip inside the movie is measured by its sprite definition; without an instance, or with a
    // character that is no sprite, the total is 0.
    CharacterInstance* instance = InstanceOf(clip);
    const CharacterEntry* sprite = instance ? instance->character : nullptr;
    *total = sprite && sprite->type == kCharacterSprite ? sprite->u.sprite.body_length : 0;
  }
  return true;
}
