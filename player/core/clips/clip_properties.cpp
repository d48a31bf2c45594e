// The 23 numbered clip properties that scripts read and write (GetProperty,
// SetProperty, "_x"-style members). Numbers are script numbers; positions
// and sizes are kept in twips, 20 to the pixel.
//
// Old code (SWF 4) reads scale and rotation from the matrix itself and
// rebuilds its columns on a write; later code goes through the scale and
// rotation the timeline caches, so that a write keeps the other values.
#include <cstring>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/fixed_point.h"
#include "player/runtime/point_math.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/clip_property_names.h"

namespace {

// The best quality is no fourth level here: it is kQualityHigh together with the view's separate
// best-quality setting, so the two must be read and written together.
constexpr int kQualityLow = 0;
constexpr int kQualityMedium = 1;
constexpr int kQualityHigh = 2;
// A column length closer than this to the current one (16.16) is no change.
constexpr int32_t kScaleTolerance = 16;

// ToInt rounds down, which is already right for values from zero up. For -2.5 the floor is -3,
// which is less than -2.5, so the result is -2; for exactly -3 the floor equals the value and
// stays.
int64_t TruncatedInt(const FixedNumber& n) {
  const int64_t floor = n.ToInt();
  if (!n.IsNegative()) return floor;
  // Towards zero: a negative value with a fraction is one above its floor.
  FixedNumber back(floor);
  return FixedNumber::LessThan(back, n) ? floor + 1 : floor;
}

// value x 20, truncated; 0 when the twips do not fit 31 bits.
int32_t ToTwips(const FixedNumber& value) {
  FixedNumber twips;
  FixedNumber::TimesTwenty(twips, value);
  // The range is checked before the cast, because a value that does not fit has no defined twips.
  // Infinity therefore becomes position 0 instead of being refused. In range, 12.34 pixels are
  // 246.8 twips and give 246.
  if (twips.IsInfinite() || twips.GreaterThanInt(INT32_MAX) || twips.LessThanInt(-INT32_MAX)) {
    return 0;
  }
  return static_cast<int32_t>(TruncatedInt(twips));
}

// The reverse of PercentFactor: a 16.16 factor of 0x8000 (0.5) gives 50, and 0x18000 gives 150.
FixedNumber Percent(int32_t fixed) {
  FixedNumber n;
  n.FromFixed(fixed);
  return n.Mul(FixedNumber(int64_t{100}));
}

// A 16.16 factor from a percentage (saturated).
int32_t PercentFactor(const FixedNumber& percent) {
  // Div works in place, so the caller's number is copied first. 50 becomes 0.5 and then 0x8000.
  FixedNumber n = percent;
  n.Div(FixedNumber(int64_t{100}));
  return n.ToFixed();
}

// Instances of these two types have no frames or drop target to report; the reads that test this
// leave the result empty.
bool IsTextFieldOrButton(int type) {
  return type == kCharacterEditText || type == kCharacterButton;
}

}  // namespace

// The leading :: picks the free function, since the member's own name would otherwise hide it. A
// negative result means that the name is no clip property, and ApplyInitObject then stores an
// ordinary member instead.
int CorePlayer::PropertyIndexForName(const char* name) {
  return ::PropertyIndexForName(clips_.variable_bindings().PropertyNames(), name);
}

// Null for a level outside the three; reading the quality property then leaves the result empty.
const char* CorePlayer::QualityName() {
  switch (view_.quality()) {
    case kQualityLow:
      return "LOW";
    case kQualityMedium:
      return "MEDIUM";
    case kQualityHigh:
      return view_.best_quality() ? "BEST" : "HIGH";
    default:
      return nullptr;
  }
}

// ---- Reading ----

bool CorePlayer::GetClipProperty(Timeline* clip, int index, AsValue* out) {
  Allocator* cells = ScriptAllocator();
  // The result is emptied before anything else, so a case that returns true without storing leaves
  // no old value behind. The caller must pass an initialised value, as GetClipPropertyNumber does
  // with Undefined.
  out->Release(cells);
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  // A missing clip is the one case that returns false. A clip without an instance still returns
  // true, with an empty result or a default, depending on the property.
  if (!clip) return false;
  const bool old_code = IsRunningSwf4Code();
  // -1 matches no character type tested below, so a clip without an instance still reports its
  // frames.
  const int type = instance ? instance->CharacterTypeOrNone() : -1;
  const int movie_version = clip->root_movie ? clip->root_movie->GetSwfVersion() : 0;
  FixedNumber n;
  switch (index) {
    case kClipPropertyX:
    case kClipPropertyY: {
      if (!instance) return true;
      int32_t twips = index == kClipPropertyX ? instance->matrix.tx : instance->matrix.ty;
      // A text field reports the corner of its bounds, which can differ from the translation of
      // its matrix.
      if (type == kCharacterEditText) {
        IntRect bounds;
        instance->GetBounds(&bounds, false);
        twips = index == kClipPropertyX ? bounds.xmin : bounds.ymin;
      }
      out->SetNumber(cells, n.FromTwips(twips));
      return true;
    }
    case kClipPropertyXScale:
    case kClipPropertyYScale:
      if (!instance) return true;
      if (old_code) {
        const FixedMatrix& m = instance->matrix;
        // The scale is the length of the matrix column: (0.6, 0.8) has length 1.0 and reads as
        // 100. A length has no sign, so a mirrored column reads as positive too.
        const int32_t length = index == kClipPropertyXScale ? VectorLength(m.a, m.b)
                                                            : VectorLength(m.c, m.d);
        out->SetNumber(cells, Percent(length));
      } else {
        // The cached scale is valid only while the stale flag is clear. SetScaleRotation clears it
        // after storing the values it built the matrix from, so a scale written there reads back
        // exactly.
        if (clip->TestFlag(kTimelineTransformStale)) clip->UpdateTransformCache();
        out->SetNumber(cells, index == kClipPropertyXScale ? clip->x_scale : clip->y_scale);
      }
      return true;
    case kClipPropertyCurrentFrame:
      if (IsTextFieldOrButton(type)) return true;
      // Frames are counted from 0 inside the player and from 1 in scripts.
      out->SetInt(cells, clip->current_frame + 1);
      return true;
    case kClipPropertyTotalFrames:
      if (IsTextFieldOrButton(type)) return true;
      out->SetInt(cells, clip->frame_count);
      return true;
    case kClipPropertyAlpha:
      if (!instance) return true;
      // A multiplier of 256 is full opacity: 128 x 100 / 256 reads as 50.
      n = FixedNumber(int64_t{instance->cxform.alpha_multiplier} * 100);
      out->SetNumber(cells, n.Div(FixedNumber(int64_t{256})));
      return true;
    case kClipPropertyVisible: {
      // Without an instance the clip reads as not visible, where the position and scale reads
      // leave the result empty.
      const bool visible = instance && (instance->flags & CharacterInstance::kVisible);
      if (old_code) {
        out->SetInt(cells, visible ? 1 : 0);
      } else {
        out->SetBoolean(cells, visible);
      }
      return true;
    }
    case kClipPropertyWidth:
    case kClipPropertyHeight: {
      if (!instance) return true;
      IntRect bounds;
      instance->GetBounds(&bounds, false);
      int32_t size = 0;
      // An empty rectangle has no meaningful edges to subtract, so its size is 0.
      if (!bounds.IsEmpty()) {
        size = index == kClipPropertyWidth ? bounds.xmax - bounds.xmin : bounds.ymax - bounds.ymin;
      }
      out->SetNumber(cells, n.FromTwips(size));
      return true;
    }
    case kClipPropertyRotation:
      if (!instance) return true;
      if (old_code) {
        // Only the first column gives the angle, so a skewed second column has no effect: a = 0
        // with b = 1.0 reads as 90.
        n.FromFixed(FixedAtan2(instance->matrix.b, instance->matrix.a));
      } else {
        if (clip->TestFlag(kTimelineTransformStale)) clip->UpdateTransformCache();
        n = clip->rotation;
        // The cache keeps (-180, 180]: -180 reads as 180.
        if (!FixedNumber::GreaterThan(n, FixedNumber(int64_t{-180}))) {
          n.Add(FixedNumber(int64_t{360}));
        }
      }
      out->SetNumber(cells, n);
      return true;
    case kClipPropertyTarget: {
      StringBuffer path(cells, 5);
      GetTargetPath(&path, clip, '/');
      out->SetCString(cells, path.c_str(), movie_version, PlatformCodePage());
      return true;
    }
    case kClipPropertyFramesLoaded: {
      if (IsTextFieldOrButton(type)) return true;
      // Only a root movie can have fewer frames loaded than it has in total; a nested clip reports
      // its full count. The result is then kept between 0 and frame_count.
      int32_t loaded = clip->IsRootMovie() ? TimelineFramesLoaded(clip) : clip->frame_count;
      if (loaded > clip->frame_count) loaded = clip->frame_count;
      out->SetInt(cells, loaded < 0 ? 0 : loaded);
      return true;
    }
    case kClipPropertyName: {
      AsName* name = instance ? instance->name : nullptr;
      out->SetCString(cells, name && name->text() ? name->text() : "", movie_version,
                      PlatformCodePage());
      return true;
    }
    case kClipPropertyDropTarget:
      if (IsTextFieldOrButton(type)) return true;
      // A clip that was dragged names where it was last dropped.
      if (instance && instance->drop_target) {
        out->SetCString(cells, instance->drop_target, movie_version, PlatformCodePage());
        return true;
      }
      // Without a recorded drop the result is an empty string only with a mouse and from version 6
      // on; otherwise it stays empty of any value.
      if (HasMouse() && GetActiveSwfVersion() >= 6) {
        out->SetCString(cells, "", movie_version, PlatformCodePage());
      }
      return true;
    case kClipPropertyUrl: {
      const Movie* movie = clip->root_movie;
      const char* url = movie ? movie->url.full_text().c_str() : "";
      out->SetCString(cells, url, movie_version, PlatformCodePage());
      return true;
    }
    case kClipPropertyHighQuality: {
      const int quality = view_.quality();
      // Low and medium both read as 0, so writing the number back does not restore medium: a
      // written 0 selects low.
      out->SetInt(cells, quality == kQualityHigh ? (view_.best_quality() ? 2 : 1) : 0);
      return true;
    }
    case kClipPropertyFocusRect: {
      // Up to version 5, and for a root movie, the setting is the player's. Otherwise each clip
      // has its own, where a negative number means unset and reads as null. SetClipProperty makes
      // the same split.
      if (GetActiveSwfVersion() <= 5 || clip->IsRootMovie()) {
        out->SetInt(cells, input().FocusRectShown() ? 1 : 0);
        return true;
      }
      const int setting = input().ClipFocusRect(clip);
      if (setting < 0) {
        out->SetNull(cells);
      } else {
        out->SetBoolean(cells, setting != 0);
      }
      return true;
    }
    case kClipPropertySoundBufTime:
      out->SetInt(cells, sound_.buffer_time());
      return true;
    case kClipPropertyQuality:
      if (const char* name = QualityName()) {
        out->SetCString(cells, name, movie_version, PlatformCodePage());
      }
      return true;
    case kClipPropertyXMouse:
    case kClipPropertyYMouse: {
      int32_t x = 0;
      int32_t y = 0;
      if (instance && input().GetMousePosition(&x, &y)) {
        // Into the clip's space: the inverse of its matrix on the stage.
        FixedMatrix world = instance->matrix;
        // The walk stops below the display root, whose matrix is left out, and the view matrix is
        // not applied either. With plain translations of 200 twips for the clip and 400 for its
        // parent, a mouse at 1000 gives 400 twips, which reads as 20 pixels.
        for (const CharacterInstance* up = instance->parent; up && up->parent; up = up->parent) {
          FixedMatrix next;
          MatrixConcat(world, up->matrix, &next);
          world = next;
        }
        FixedMatrix inverse;
        MatrixInvert(world, &inverse);
        const IntPoint stage{x, y};
        IntPoint p;
        MatrixTransformPoint(inverse, stage, &p);
        x = p.x;
        y = p.y;
      } else {
        x = y = 0;
      }
      out->SetNumber(cells, n.FromTwips(index == kClipPropertyXMouse ? x : y));
      return true;
    }
    default:
      // forceframerate and anything beyond: nothing to read.
      return true;
  }
}

// On failure the number behind out is left untouched, so callers must test the result before using
// it.
bool CorePlayer::GetClipPropertyNumber(Timeline* clip, int index, FixedNumber* out) {
  AsValue value = AsValue::Undefined();
  const bool ok = GetClipProperty(clip, index, &value);
  if (ok) *out = ValueToNumber(&value);
  value.Release(ScriptAllocator());
  return ok;
}

// The text comes from ValueToString and has to be freed with the script allocator by whoever
// receives it. It is made before the value is released. An index out of range gives null.
char* CorePlayer::GetClipPropertyText(Timeline* clip, int index) {
  if (index < 0 || index >= kReadableClipPropertyCount) return nullptr;
  AsValue value = AsValue::Undefined();
  char* text = GetClipProperty(clip, index, &value) ? ValueToString(&value) : nullptr;
  value.Release(ScriptAllocator());
  return text;
}

// ---- Writing ----

namespace {

// Old code's scale write: the column gets the new length at its angle.
bool ScaleColumn(int32_t* a, int32_t* b, const FixedNumber& percent) {
  // The tolerance stops rounding from turning a repeated write into a change. At full size, 65536,
  // a request for 100.02 percent gives 65549; the difference of 13 is within 16, so the column
  // stays.
  const int32_t length = PercentFactor(percent);
  const int32_t current = VectorLength(*a, *b);
  const int32_t difference = length > current ? length - current : current - length;
  if (difference <= kScaleTolerance) return false;
  // The angle is measured from the column's first component. An upright second column (0, 1.0) is
  // at 90 degrees, so its new length goes into the second component again.
  const int32_t angle = *a == 0 && *b == 0 ? 0 : FixedAtan2(*b, *a);
  *a = FixedMul(length, FixedCos(angle, 16, 16));
  *b = FixedMul(length, FixedSin(angle, 16, 16));
  return true;
}

// Old code's rotation write: both columns turn to the angle, keeping their
// lengths.
void RotateMatrix(FixedMatrix* m, const FixedNumber& degrees) {
  // Both lengths must be measured before the columns are overwritten. At 90 degrees the result is
  // a = 0, b = x_length, c = -y_length, d = 0. The columns always end up at right angles, so a
  // skew is lost here, where SetScaleRotation keeps it.
  const int32_t angle = degrees.ToFixed();
  const int32_t x_length = VectorLength(m->a, m->b);
  const int32_t y_length = VectorLength(m->c, m->d);
  const int32_t cos = FixedCos(angle, 16, 16);
  const int32_t sin = FixedSin(angle, 16, 16);
  m->a = FixedMul(x_length, cos);
  m->b = FixedMul(x_length, sin);
  m->c = -FixedMul(y_length, sin);
  m->d = FixedMul(y_length, cos);
}

}  // namespace

// Arguments and access are checked first, then the number is converted, and only then is state
// touched. True tells that the write was carried out, not that the value differs: a quality write
// returns true even when repeated, while position, alpha and visibility return false for the value
// they already hold.
bool CorePlayer::SetClipProperty(Timeline* clip, int index, const AsValue* value) {
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!clip || !value) return false;
  // Every store of a property (by path, member, variable or tellTarget)
  // comes here: code changes a clip only where it may reach its movie,
  // a movie's root included. The host and the player's own work run with
  // no current context and pass.
  if (!CanAccessTimeline(clip, kAccessToChange)) return false;
  Allocator* cells = ScriptAllocator();
  const bool old_code = IsRunningSwf4Code();
  // These four interpret the value themselves, as text or as a boolean. For the others a NaN ends
  // the write here, before any flag or matrix is changed.
  const bool numeric = index != kClipPropertyName && index != kClipPropertyQuality &&
                       index != kClipPropertyFocusRect && index != kClipPropertyForceFrameRate;
  FixedNumber n;
  if (numeric) {
    n = ValueToNumber(value);
    if (n.IsNaN()) return false;
  }
  switch (index) {
    case kClipPropertyX:
    case kClipPropertyY: {
      if (!instance) return false;
      const int32_t twips = ToTwips(n);
      int32_t x = instance->matrix.tx;
      int32_t y = instance->matrix.ty;
      (index == kClipPropertyX ? x : y) = twips;
      // Set before the comparison, so that writing the position the clip already has still marks
      // it as script controlled.
      instance->flags |= CharacterInstance::kScriptControlled;
      if (x == instance->matrix.tx && y == instance->matrix.ty) return false;
      // Called while the matrix still holds the old translation; the two stores below have to stay
      // after it.
      instance->NoteMoveTo(x, y);
      instance->matrix.tx = x;
      instance->matrix.ty = y;
      return true;
    }
    case kClipPropertyXScale:
    case kClipPropertyYScale:
    case kClipPropertyRotation:
      // An infinite scale or angle is refused, unlike an infinite position, which ToTwips turns
      // into 0.
      if (!instance || n.IsInfinite()) return false;
      instance->flags |= CharacterInstance::kScriptControlled;
      if (old_code) {
        // The work is done on a copy, so a scale write within the tolerance leaves the instance's
        // matrix untouched.
        FixedMatrix m = instance->matrix;
        if (index == kClipPropertyRotation) {
          RotateMatrix(&m, n);
        } else if (!(index == kClipPropertyXScale ? ScaleColumn(&m.a, &m.b, n)
                                                  : ScaleColumn(&m.c, &m.d, n))) {
          return false;
        }
        instance->SetMatrix(m);
        instance->Invalidate();
        return true;
      }
      if (!clip->SetScaleRotation(index, n)) return false;
      instance->Invalidate();
      return true;
    case kClipPropertyWidth:
    case kClipPropertyHeight:
      // SetScaleRotation turns a size into a scale: for a clip 2000 twips wide at 100 percent, a
      // width of 50 pixels is 1000 twips and gives an x scale of 50. Text fields are resized
      // instead of scaled.
      if (!instance || n.IsNegative()) return false;
      instance->flags |= CharacterInstance::kScriptControlled;
      if (!clip->SetScaleRotation(index, n)) return false;
      instance->Invalidate();
      return true;
    case kClipPropertyAlpha: {
      if (!instance) return false;
      // 50 becomes 128 exactly. 33 becomes 84.48 and is cut to 84, so it reads back as 32.8125.
      FixedNumber scaled = n;
      scaled.Mul(FixedNumber(int64_t{256}));
      scaled.Div(FixedNumber(int64_t{100}));
      int64_t alpha = TruncatedInt(scaled);
      // The multiplier is 16 bits wide.
      if (alpha > INT16_MAX) alpha = INT16_MAX;
      if (alpha < INT16_MIN) alpha = INT16_MIN;
      CxForm cx = instance->cxform;
      if (cx.alpha_multiplier == alpha) return false;
      cx.alpha_multiplier = static_cast<int16_t>(alpha);
      // DuplicateClipInstance copies the color transform only when its flags are not 0, so without
      // this flag a copy could lose the alpha.
      cx.flags |= CxForm::kHasMultipliers;
      instance->SetCxForm(cx);
      instance->Invalidate();
      return true;
    }
    case kClipPropertyVisible: {
      if (!instance) return false;
      // Any number but zero shows the clip, negative numbers and fractions included.
      const bool visible = !n.IsZero();
      const bool was = (instance->flags & CharacterInstance::kVisible) != 0;
      if (visible == was) return false;
      if (visible) {
        instance->flags |= CharacterInstance::kVisible;
      } else {
        instance->flags &= static_cast<uint8_t>(~CharacterInstance::kVisible);
        // A clip that is hidden must not keep the input focus.
        input().DropFocusOf(clip);
      }
      instance->Invalidate();
      return true;
    }
    case kClipPropertyName:
      return RenameClip(clip, value);
    case kClipPropertyHighQuality: {
      // Above 1.5 asks for the best quality.
      FixedNumber threshold(int64_t{1}, 0x80000000u);
      view_.set_best_quality(FixedNumber::GreaterThan(n, threshold) ? 1 : 0);
      // 0 gives low, and any other number gives high; with the threshold above, 1 gives plain high
      // and 2 gives best.
      SetQuality(n.IsZero() ? kQualityLow : kQualityHigh);
      return true;
    }
    case kClipPropertyFocusRect: {
      if (GetActiveSwfVersion() >= 6 && !clip->IsRootMovie()) {
        const int type = value->GetType();
        const bool unset = type == AsValue::kTypeUndefined || type == AsValue::kTypeNull;
        // -1 stands for unset and reads back as null, which keeps it apart from an explicit false.
        input().SetClipFocusRect(clip, unset ? -1 : ValueToBoolean(value) ? 1 : 0);
      } else {
        input().SetFocusRectShown(ValueToBoolean(value));
      }
      return true;
    }
    case kClipPropertySoundBufTime:
      sound_.set_buffer_time(static_cast<int32_t>(TruncatedInt(n)));
      return true;
    case kClipPropertyQuality: {
      char* text = ValueToString(value);
      // Stays -1 for an unrecognised word or failed conversion, and the write then ends without
      // touching the quality. Case does not matter in the comparison.
      int quality = -1;
      if (text) {
        if (StrICmp(text, "LOW") == 0) quality = kQualityLow;
        if (StrICmp(text, "MEDIUM") == 0) quality = kQualityMedium;
        if (StrICmp(text, "HIGH") == 0) quality = kQualityHigh;
        cells->Free(text);
      }
      if (quality < 0) return false;
      // Cleared so that "HIGH" written while the best quality is on reads back as "HIGH" and not
      // as "BEST".
      view_.set_best_quality(0);
      SetQuality(quality);
      return true;
    }
    case kClipPropertyForceFrameRate: {
      char* text = ValueToString(value);
      bool changed = false;
      if (text) {
        // Only these two words, in any case, are accepted; other text leaves the mode alone and
        // returns false.
        if (StrICmp(text, "true") == 0 || StrICmp(text, "false") == 0) {
          clock_.set_catch_up_mode(StrICmp(text, "true") == 0);
          changed = true;
        }
        cells->Free(text);
      }
      return changed;
    }
    default:
      // currentframe, totalframes, target, framesloaded, droptarget, url,
      // xmouse, ymouse and unknown numbers are read-only.
      return false;
  }
}

// The number is wrapped in a temporary value so that the write passes the same access check and
// conversions as a script's own.
bool CorePlayer::SetClipPropertyNumber(Timeline* clip, int index, const FixedNumber& value) {
  AsValue v = AsValue::Undefined();
  v.SetNumber(ScriptAllocator(), value);
  const bool changed = SetClipProperty(clip, index, &v);
  v.Release(ScriptAllocator());
  return changed;
}

bool CorePlayer::SetClipPropertyText(Timeline* clip, int index, const char* text) {
  // The string is made for the version of the clip's movie, or for the active version when there
  // is none. Null text is written as an empty string.
  const int version =
      clip && clip->root_movie ? clip->root_movie->GetSwfVersion() : GetActiveSwfVersion();
  AsValue v = AsValue::Undefined();
  v.SetCString(ScriptAllocator(), text ? text : "", version, PlatformCodePage());
  const bool changed = SetClipProperty(clip, index, &v);
  v.Release(ScriptAllocator());
  return changed;
}

bool CorePlayer::RenameClip(Timeline* clip, const AsValue* value) {
  CharacterInstance* instance = clip->own_instance;
  if (!instance) return false;
  char* text = ValueToString(value);
  if (!text) return false;
  // The new name is interned before the old one is released, so renaming a clip to the name it
  // already has cannot drop that name's last reference. The reference obtained here passes to the
  // instance below.
  AsName* name = AsNameTable::Intern(text, this);
  ScriptAllocator()->Free(text);
  if (!name) return false;
  // The subtree's variables were bound under the old paths.
  for (CharacterInstance* c = instance; c; c = c->NextInSubtree(instance)) {
    // A timeline is handled only through the instance it names as its own.
    Timeline* t = c->timeline && c->timeline->own_instance == c ? c->timeline : nullptr;
    if (!t) continue;
    for (AsProperty* p = t->script_object.first_property(); p; p = p->next) {
      if (AsName* bound = p->value.Name()) {
        // The flag is cleared only when the table really gave up the variable, so that flag and
        // table keep agreeing.
        if (clips_.variable_bindings().RemoveVariable(bound, p)) {
          p->flags = static_cast<uint16_t>(p->flags & ~kPropInVariableTable);
        }
      }
    }
  }
  // Frames that target the clip forget it.
  frames()->ForEachFrame([clip](ScriptFrame* f) {
    if (f->set_target == clip) f->set_target = nullptr;
  });
  // The instance is taken out of the display list's names while it still carries the old one, and
  // filed again once the new one is stored. In another order the list could keep an entry under
  // the old name.
  if (instance->display_list) instance->display_list->UnfileName(instance);
  AsName::Release(&instance->name);
  instance->name = name;
  if (instance->display_list) instance->display_list->FileName(instance);
  return true;
}
