// The geometry services of clips: the init object of a new clip, scale,
// size and rotation writes kept with the clip's decomposed transform, the
// conversion of points and bounds between a clip and the stage, and the
// tree searches for buttons and text fields.
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/fixed_point.h"
#include "player/script/as_object.h"
#include "player/script/clip_property_names.h"

namespace {

// Percent to a 16.16 factor.
int32_t FactorOf(const FixedNumber& percent) {
  FixedNumber f = percent;
  f.Div(FixedNumber(int64_t{100}));
  return f.ToFixed();
}

// The matrix of the axes' lengths (percent) and angles (16.16 degrees) at
// the translation.
FixedMatrix ComposeMatrix(const FixedNumber& x_scale, const FixedNumber& y_scale,
                          int32_t x_angle, int32_t y_angle, int32_t tx, int32_t ty) {
  const int32_t sx = FactorOf(x_scale);
  const int32_t sy = FactorOf(y_scale);
  FixedMatrix m;
  m.a = FixedMul(sx, FixedCos(x_angle, 16, 16));
  m.b = FixedMul(sx, FixedSin(x_angle, 16, 16));
  m.c = -FixedMul(sy, FixedSin(y_angle, 16, 16));
  m.d = FixedMul(sy, FixedCos(y_angle, 16, 16));
  m.tx = tx;
  m.ty = ty;
  return m;
}

// size / unscaled x 100, or 0 for an empty unscaled size.
FixedNumber ScaleFor(int64_t size_twips, int64_t unscaled_twips) {
  if (unscaled_twips <= 0) return FixedNumber();
  FixedNumber s(size_twips * 100);
  s.Div(FixedNumber(unscaled_twips));
  return s;
}

// The matrices of the instance's ancestors below the display root, then
// with_view the display list's view.
FixedMatrix ParentsMatrix(const CharacterInstance* instance, const DisplayList& list,
                          bool with_view) {
  FixedMatrix m;
  m.SetIdentity();
  for (const CharacterInstance* p = instance->parent; p && p->parent; p = p->parent) {
    MatrixConcat(m, p->matrix, &m);
  }
  if (with_view) MatrixConcat(m, list.view_matrix(), &m);
  return m;
}

FixedMatrix StageMatrix(const CharacterInstance* instance, const DisplayList& list,
                        bool with_view) {
  FixedMatrix m;
  MatrixConcat(instance->matrix, ParentsMatrix(instance, list, with_view), &m);
  return m;
}

int64_t Width(const IntRect& r) { return r.IsEmpty() ? 0 : int64_t{r.xmax} - r.xmin; }
int64_t Height(const IntRect& r) { return r.IsEmpty() ? 0 : int64_t{r.ymax} - r.ymin; }

}  // namespace

void Timeline::ApplyInitObject() {
  AsObject* init = init_object;
  if (!init) return;
  init_object = nullptr;
  CorePlayer* p = player();
  if (p) {
    for (AsProperty* property = init->first_property(); property; property = property->next) {
      if ((property->flags & kPropDontEnum) || !property->name) continue;
      const int index = p->PropertyIndexForName(property->name->text());
      if (index >= 0) {
        p->SetClipProperty(this, index, &property->value);
      } else {
        script_object.SetProperty(property->name, &property->value, 0, 0, false);
      }
    }
  }
  init->Unhold();
}

bool Timeline::SetScaleRotation(int property, const FixedNumber& value) {
  CharacterInstance* instance = own_instance;
  if (!instance) return false;
  if (TestFlag(kTimelineTransformStale)) UpdateTransformCache();
  switch (property) {
    case kClipPropertyXScale:
    case kClipPropertyYScale: {
      FixedNumber& scale = property == kClipPropertyXScale ? x_scale : y_scale;
      if (!FixedNumber::LessThan(scale, value) && !FixedNumber::GreaterThan(scale, value)) {
        return false;
      }
      scale = value;
      break;
    }
    case kClipPropertyRotation: {
      if (!FixedNumber::LessThan(rotation, value) && !FixedNumber::GreaterThan(rotation, value)) {
        return false;
      }
      // Both axes turn by the change, so a skew stays.
      const int32_t turn = value.ToFixed() - rotation.ToFixed();
      x_axis_angle += turn;
      y_axis_angle += turn;
      rotation = value;
      break;
    }
    case kClipPropertyWidth:
    case kClipPropertyHeight: {
      const bool width = property == kClipPropertyWidth;
      FixedNumber twips_value;
      FixedNumber::TimesTwenty(twips_value, value);
      const int64_t twips = twips_value.ToInt();
      if (instance->CharacterTypeOrNone() == kCharacterEditText) {
        CorePlayer* p = player();
        return p && p->clips().ResizeTextField(instance, width, twips);
      }
      IntRect now, unscaled;
      instance->GetBounds(&now, false);
      // The size at 100% keeps the rotation; the matrix is back at once.
      const FixedMatrix kept = instance->matrix;
      instance->matrix = ComposeMatrix(FixedNumber(int64_t{100}), FixedNumber(int64_t{100}),
                                       x_axis_angle, y_axis_angle, 0, 0);
      instance->GetBounds(&unscaled, false);
      instance->matrix = kept;
      if (width) {
        x_scale = ScaleFor(twips, Width(unscaled));
        y_scale = ScaleFor(Height(now), Height(unscaled));
      } else {
        y_scale = ScaleFor(twips, Height(unscaled));
        x_scale = ScaleFor(Width(now), Width(unscaled));
      }
      break;
    }
    default:
      return false;
  }
  instance->SetMatrix(ComposeMatrix(x_scale, y_scale, x_axis_angle, y_axis_angle,
                                    instance->matrix.tx, instance->matrix.ty));
  // The values just set are the decomposition of the new matrix.
  flags &= ~kTimelineTransformStale;
  return true;
}

void CorePlayer::LocalToGlobal(CharacterInstance* instance, IntPoint* point, bool with_view) {
  if (!instance || !point) return;
  MatrixTransformPoint(StageMatrix(instance, displayList, with_view), *point, point);
}

void CorePlayer::GlobalToLocal(CharacterInstance* instance, IntPoint* point, bool with_view) {
  if (!instance || !point) return;
  FixedMatrix inverse;
  MatrixInvert(StageMatrix(instance, displayList, with_view), &inverse);
  MatrixTransformPoint(inverse, *point, point);
}

void CorePlayer::GetStageBounds(CharacterInstance* instance, IntRect* out, bool with_view) {
  out->SetEmpty();
  // The instance's own matrix, then its ancestors' (and the view).
  if (instance) instance->GetTreeBounds(ParentsMatrix(instance, displayList, with_view), out);
}

CharacterInstance* CorePlayer::FindButtonInstance(CharacterInstance* instance) {
  for (CharacterInstance* c = instance; c; c = c->NextInSubtree(instance)) {
    if (c->CharacterTypeOrNone() == kCharacterButton) return c;
  }
  return nullptr;
}

void CorePlayer::RelayoutTextFields(CharacterInstance* instance) {
  for (CharacterInstance* c = instance; c; c = c->NextInSubtree(instance)) {
    if (c->CharacterTypeOrNone() == kCharacterEditText) clips_.RelayoutTextField(c);
  }
}
