// vorla.geom.ColorTransform (table 1105) and vorla.geom.Transform (table
// 1106), and the builders of the geometry classes.
//
// A ColorTransform is an object of kind 32 whose native data points to its
// ColorTransformData, a block of the small-object allocator its finalizer
// gives back. A Transform is of kind 31 and holds one count of the clip's
// object reference, so it finds its clip again by path, or finds nothing
// once the clip is gone. No method raises a script error.
#include "player/core/natives/geometry_natives.h"

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"

namespace {

// Gives script objects native colour transforms and a handle on a clip's matrix, colour and
// bounds. The constructors attach native data and a finalizer to a plain object and set its kind
// last; later calls check that kind before they trust the data pointer. ColorTransformProc works
// on the object's own record, while TransformProc finds the live clip instance anew on each call
// and reads or changes it directly. Results that are objects go through the builders to
// BuildObject, which runs the script class's constructor, so a getter hands out a fresh object
// that is not tied to the clip.
enum ColorTransformMethod : int32_t {
  kCtConstructor = 0,
  kCtConcat = 1,
  kCtFirstAccessor = 101,  // getters odd, setters even
  kCtRgbGet = 117,
  kCtRgbSet = 118,
};

// Getters are odd and setters even, as in the table above. The even numbers beside the
// concatenated and bounds getters have no name here and end in the default case of TransformProc.
enum TransformMethod : int32_t {
  kTrConstructor = 0,
  kTrMatrixGet = 101,
  kTrMatrixSet = 102,
  kTrConcatenatedMatrixGet = 103,
  kTrColorTransformGet = 105,
  kTrColorTransformSet = 106,
  kTrConcatenatedColorTransformGet = 107,
  kTrPixelBoundsGet = 109,
};

constexpr int32_t kFixedOne = 0x10000;

// The members behind accessors 101 to 116, in accessor order.
int32_t ColorTransformData::*const kAccessorMembers[] = {
    &ColorTransformData::alpha_multiplier, &ColorTransformData::red_multiplier,
    &ColorTransformData::green_multiplier, &ColorTransformData::blue_multiplier,
    &ColorTransformData::alpha_offset,     &ColorTransformData::red_offset,
    &ColorTransformData::green_offset,     &ColorTransformData::blue_offset,
};

ColorTransformData* RecordOf(AsObject* object) {
  // The kind is what makes the cast below valid, because native_data holds a different kind of
  // pointer in other objects.
  if (!object || object->kind() != AsObject::kKindColorTransform) return nullptr;
  return reinterpret_cast<ColorTransformData*>(object->extra()->native_data);
}

void FreeColorTransform(AsObject* object, uintptr_t data) {
  // The block goes back to the allocator of the object's own context, the same one the constructor
  // took it from. Data of 0 means there is nothing to free.
  EngineContext* context = object->context();
  if (data && context) context->SmallObjectAllocator()->Free(reinterpret_cast<void*>(data));
}

void ReleaseClipRef(AsObject*, uintptr_t data) {
  // Gives back the count that TransformConstructor added. The data is 0 when the clip had no
  // reference to hold.
  if (data) reinterpret_cast<AsObjectRef*>(data)->Release();
}

// Only plain objects take the native data of a geometry class.
bool MayBecome(AsObject* object) {
  // An object that already has a kind or a finalizer is refused, so running a constructor twice on
  // it cannot overwrite, and so leak, the first record.
  return object && !object->GetTimeline() && object->kind() == AsObject::kKindPlain &&
         !object->extra()->native_finalizer;
}

// The 16.16 value with the low 32 bits of a 64-bit result.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

void ColorTransformConstructor(NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  // A plain function call, without new, leaves the object untouched.
  if (!c.call->constructing || !MayBecome(self) || !self->context()) return;
  ColorTransformData data;
  data.SetIdentity();
  // Eight or more arguments set every field and exactly one copies another ColorTransform. Any
  // other count, or a single argument of another kind, leaves the identity.
  if (c.argc() >= 8) {
    // Script order is the four multipliers and then the four offsets, whereas the record pairs
    // multiplier and offset per channel, so the values must be placed through this table.
    int32_t ColorTransformData::*const order[8] = {
        &ColorTransformData::red_multiplier,  &ColorTransformData::green_multiplier,
        &ColorTransformData::blue_multiplier, &ColorTransformData::alpha_multiplier,
        &ColorTransformData::red_offset,      &ColorTransformData::green_offset,
        &ColorTransformData::blue_offset,     &ColorTransformData::alpha_offset};
    for (int i = 0; i < 8; ++i) data.*order[i] = c.player->ValueToNumber(c.Arg(i)).ToFixed();
  } else if (c.argc() == 1) {
    c.player->GetColorTransform(c.Arg(0), &data);
  }
  Allocator* small = self->context()->SmallObjectAllocator();
  auto* record = static_cast<ColorTransformData*>(small->Alloc(sizeof(ColorTransformData)));
  if (!record) return;
  *record = data;
  // If either step fails, the data is cleared before the block is freed, so the object never keeps
  // a pointer to freed memory.
  if (!self->SetNativeData(reinterpret_cast<uintptr_t>(record)) ||
      !self->SetNativeFinalizer(&FreeColorTransform)) {
    self->SetNativeData(0);
    small->Free(record);
    return;
  }
  // Set last, since RecordOf takes this kind as proof that a record is attached.
  self->set_kind(AsObject::kKindColorTransform);
}

// Each channel of this takes the other's through the integer part of its
// own multiplier.
void Concat(NativeArgs& c, ColorTransformData* self) {
  // A copy, so an object concatenated with itself still reads its old values for every channel.
  ColorTransformData other;
  if (c.argc() < 1 || !c.player->GetColorTransform(c.Arg(0), &other)) return;
  auto channel = [](int32_t& mul, int32_t& add, int32_t other_mul, int32_t other_add) {
    // The division drops the fraction toward zero: a multiplier of 2.5 counts as 2, so with an
    // offset of 10 and the other's offset of 5 the new offset is 20. A multiplier of 0.5 counts as
    // 0, which leaves the offset alone and makes the multiplier 0. The products are 64-bit and
    // then wrap to 32.
    const int64_t m = mul / kFixedOne;
    add = Wrap32(add + m * other_add);
    mul = Wrap32(m * other_mul);
  };
  channel(self->red_multiplier, self->red_offset, other.red_multiplier, other.red_offset);
  channel(self->green_multiplier, self->green_offset, other.green_multiplier, other.green_offset);
  channel(self->blue_multiplier, self->blue_offset, other.blue_multiplier, other.blue_offset);
  channel(self->alpha_multiplier, self->alpha_offset, other.alpha_multiplier, other.alpha_offset);
}

// With the multipliers at 0 the colour comes from the offsets alone: 0x336699 gives 51, 102 and
// 153 in 16.16. Alpha keeps its values, and bits above the low 24 are ignored.
void SetRgbOffsets(ColorTransformData* data, int32_t n) {
  data->red_multiplier = data->green_multiplier = data->blue_multiplier = 0;
  data->red_offset = ((n >> 16) & 0xff) * kFixedOne;
  data->green_offset = ((n >> 8) & 0xff) * kFixedOne;
  data->blue_offset = (n & 0xff) * kFixedOne;
}

// The clip instance a Transform object was made for, while its clip lives.
CharacterInstance* TransformInstance(const NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  if (!self || self->kind() != AsObject::kKindTransform) return nullptr;
  auto* ref = reinterpret_cast<AsObjectRef*>(self->extra()->native_data);
  // Null here covers both a Transform built without a reference and one whose clip is gone; the
  // caller then does nothing and the result stays as it was.
  AsObject* object = ref ? ref->Resolve(false) : nullptr;
  Timeline* clip = object ? object->GetTimeline() : nullptr;
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  // A Transform made for another movie's clip changes it only where the
  // running code may reach that movie.
  if (!instance || instance->timeline != clip ||
      !c.player->CanAccessTimeline(clip, ScriptPlayer::kAccessToChange)) {
    return nullptr;
  }
  return instance;
}

void TransformConstructor(NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  // The type is tested before MayBecome and GetTimeline, so exactly one argument that is a clip
  // value is accepted.
  const bool clip_argument = c.argc() == 1 && c.Arg(0)->GetType() == AsValue::kTypeClip;
  if (!c.call->constructing || !clip_argument || !MayBecome(self)) {
    // The new expression gives undefined.
    c.call->self.SetUndefined(c.cells);
    return;
  }
  Timeline* clip = c.Arg(0)->GetTimeline();
  // Without a reference the object still becomes a Transform, but TransformInstance finds no clip
  // for it.
  AsObjectRef* ref = clip ? clip->script_object.GetRef() : nullptr;
  if (ref) {
    if (!self->SetNativeData(reinterpret_cast<uintptr_t>(ref)) ||
        !self->SetNativeFinalizer(&ReleaseClipRef)) {
      self->SetNativeData(0);
      c.call->self.SetUndefined(c.cells);
      return;
    }
    // The count is taken only once the finalizer that releases it is in place, so the failure path
    // above has no count to give back.
    ref->AddRef();
  }
  self->set_kind(AsObject::kKindTransform);
}

void ConcatenatedMatrix(NativeArgs& c, CharacterInstance* instance) {
  // Starts from a copy, so the instance keeps its own matrix. A clip scaled by 2 inside a parent
  // scaled by 3 reports 6. MatrixConcat must allow its first input to be its output as well.
  FixedMatrix m = instance->matrix;
  // The clip's matrix followed by each parent's, as the clip is drawn.
  for (CharacterInstance* p = instance->parent; p; p = p->parent) MatrixConcat(m, p->matrix, &m);
  MatrixBuilder(c.call, m);
}

void ConcatenatedColorTransform(NativeArgs& c, CharacterInstance* instance) {
  CxForm t = instance->cxform;
  // Each parent's transform applies after its child's, as the clip is drawn.
  for (CharacterInstance* p = instance->parent; p; p = p->parent) {
    // Concat is called on the outer transform with the inner one as argument, so the parent has to
    // be copied first or its own cxform would change.
    CxForm outer = p->cxform;
    outer.Concat(t);
    t = outer;
  }
  ColorTransformBuilder(c.call, t);
}

void PixelBounds(NativeArgs& c, CharacterInstance* instance) {
  FixedMatrix identity;
  identity.SetIdentity();
  IntRect bounds;
  bounds.SetEmpty();
  instance->GetTreeBounds(identity, &bounds);
  // A clip with nothing to measure reports zeros, not the coordinates that mark an empty
  // rectangle.
  if (bounds.IsEmpty()) bounds = IntRect{0, 0, 0, 0};
  FixedNumber x, y, w, h;
  x.FromTwips(bounds.xmin);
  y.FromTwips(bounds.ymin);
  // Subtracted in 64 bits because the difference of two extreme 32-bit edges can overflow. Edges
  // of -200 and 300 twips give 500, a width of 25 pixels.
  w.FromTwips(Wrap32(int64_t{bounds.xmax} - bounds.xmin));
  h.FromTwips(Wrap32(int64_t{bounds.ymax} - bounds.ymin));
  RectangleBuilder(c.call, &x, &y, &w, &h);
}

// Constructs the class of the path with the values as arguments (first
// value first) and takes the new object as the call's result.
void BuildObject(AsNativeCall* call, const char* path, const FixedNumber* values, int count) {
  CorePlayer* player = call->player;
  // The path is looked up from the calling timeline, or from level 0 when the call has none.
  Timeline* base = call->caller ? call->caller : player->movies().level_zero();
  ScopedValue constructor(player->ScriptAllocator());
  if (!base || !player->GetVariableByName(base, path, &constructor.value) ||
      !player->ObjectOfValue(&constructor.value)) {
    return;
  }
  OperandStack& stack = player->operandStack;
  // Remembers the stack depth so that everything pushed from here on can be removed at the end.
  const int32_t mark = stack.count();
  // Pushed last to first, which leaves the first argument on top of the stack.
  for (int i = count - 1; i >= 0; --i) player->PushNumber(values[i]);
  bool done = true;
  // A true answer means the constructor still has to run, so the action queue is worked through
  // before a result is looked for.
  if (player->CallFunctionValue(nullptr, base, &constructor.value, count, true)) {
    done = player->RunActionQueue(1, 0) != 0;
  }
  // The depth test keeps a constructor that left nothing from taking a value that belongs to the
  // caller. DropTo then clears leftovers, on failure too.
  if (done && stack.count() > mark) player->PopValue(&call->result);
  stack.DropTo(mark);
}

}  // namespace

void ColorTransformData::SetIdentity() {
  red_multiplier = green_multiplier = blue_multiplier = alpha_multiplier = kFixedOne;
  red_offset = green_offset = blue_offset = alpha_offset = 0;
}

CxForm CxFormFromColorTransform(const ColorTransformData& data) {
  auto offset = [](int32_t fixed) {
    FixedNumber n;
    n.FromFixed(fixed);
    return static_cast<int16_t>(n.ToInt());
  };
  CxForm cx;
  // 1.5 is 0x18000 in 16.16 and 0x180 in 8.8. The cut to 16 bits wraps large values: a multiplier
  // of 128 becomes -32768, which reads as -128.
  cx.red_multiplier = static_cast<int16_t>(data.red_multiplier >> 8);
  cx.green_multiplier = static_cast<int16_t>(data.green_multiplier >> 8);
  cx.blue_multiplier = static_cast<int16_t>(data.blue_multiplier >> 8);
  cx.alpha_multiplier = static_cast<int16_t>(data.alpha_multiplier >> 8);
  cx.red_offset = offset(data.red_offset);
  cx.green_offset = offset(data.green_offset);
  cx.blue_offset = offset(data.blue_offset);
  cx.alpha_offset = offset(data.alpha_offset);
  // Has to come after all eight fields are set, because the flags are derived from them.
  cx.UpdateFlags();
  return cx;
}

// On failure *out is left alone; ColorTransformConstructor relies on this to keep its identity
// values.
bool CorePlayer::GetColorTransform(const AsValue* value, ColorTransformData* out) {
  const ColorTransformData* record = RecordOf(value ? value->GetObject() : nullptr);
  if (!record) return false;
  *out = *record;
  return true;
}

void MatrixBuilder(AsNativeCall* call, const FixedMatrix& matrix) {
  // Values go in the order a, b, c, d, tx, ty. The first four are 16.16 numbers and the last two
  // twips, so 0x10000 becomes 1 and a tx of 200 becomes 10 pixels.
  FixedNumber v[6];
  v[0].FromFixed(matrix.a);
  v[1].FromFixed(matrix.b);
  v[2].FromFixed(matrix.c);
  v[3].FromFixed(matrix.d);
  v[4].FromTwips(matrix.tx);
  v[5].FromTwips(matrix.ty);
  BuildObject(call, "vorla.geom.Matrix", v, 6);
}

// Fractions do not survive: a multiplier of 128, one half, goes out as 0, and -384 goes out as -1.
// Offsets are already whole and pass unchanged.
void ColorTransformBuilder(AsNativeCall* call, const CxForm& cx) {
  // Multipliers go out whole: 8.8 divided by 256, toward zero.
  const FixedNumber v[8] = {
      FixedNumber(int64_t{cx.red_multiplier / 256}),   FixedNumber(int64_t{cx.green_multiplier / 256}),
      FixedNumber(int64_t{cx.blue_multiplier / 256}),  FixedNumber(int64_t{cx.alpha_multiplier / 256}),
      FixedNumber(int64_t{cx.red_offset}),             FixedNumber(int64_t{cx.green_offset}),
      FixedNumber(int64_t{cx.blue_offset}),            FixedNumber(int64_t{cx.alpha_offset}),
  };
  BuildObject(call, "vorla.geom.ColorTransform", v, 8);
}

void RectangleBuilder(AsNativeCall* call, FixedNumber* x, FixedNumber* y, FixedNumber* w,
                      FixedNumber* h) {
  FixedNumber* values[4] = {x, y, w, h};
  // Each value is rounded on its own, and the array below is filled only afterwards so that it
  // holds the rounded numbers.
  for (FixedNumber* v : values) FixedNumber::Round(*v, *v);
  const FixedNumber v[4] = {*x, *y, *w, *h};
  BuildObject(call, "vorla.geom.Rectangle", v, 4);
}

void ColorTransformProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  // Must come before RecordOf, as an object under construction has no record yet.
  if (call->index == kCtConstructor) {
    ColorTransformConstructor(c);
    return;
  }
  ColorTransformData* data = RecordOf(c.player->ObjectOfValue(&call->self));
  if (!data) return;
  const int32_t index = call->index;
  if (index == kCtConcat) {
    Concat(c, data);
  } else if (index >= kCtFirstAccessor && index < kCtRgbGet) {
    // Each getter and setter pair shares one member: 107 and 108 both give 3, the blue multiplier,
    // and 116 gives 7, the last entry. An even distance from 101 is a getter.
    int32_t ColorTransformData::*member = kAccessorMembers[(index - kCtFirstAccessor) / 2];
    if ((index - kCtFirstAccessor) % 2 == 0) {
      FixedNumber n;
      n.FromFixed(data->*member);
      call->result.SetNumber(c.cells, n);
    } else if (c.argc() >= 1) {
      data->*member = c.player->ValueToNumber(c.Arg(0)).ToFixed();
    }
  } else if (index == kCtRgbGet) {
    auto whole = [](int32_t fixed) {
      FixedNumber n;
      n.FromFixed(fixed);
      return static_cast<uint32_t>(n.ToInt());
    };
    // Offsets of 51, 102 and 153 give 0x336699. Green and blue are not cut to a byte, so a blue
    // offset of 256 sets the lowest bit of green.
    const uint32_t rgb = ((whole(data->red_offset) & 0xffff) << 16) |
                         (whole(data->green_offset) << 8) | whole(data->blue_offset);
    call->result.SetNumber(c.cells, FixedNumber(int64_t{static_cast<int32_t>(rgb)}));
  } else if (index == kCtRgbSet && c.argc() >= 1) {
    SetRgbOffsets(data, c.player->ValueToInt(c.Arg(0)));
  }
}

void TransformProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  if (call->index == kTrConstructor) {
    TransformConstructor(c);
    return;
  }
  // Every method but the constructor needs the live clip; without it getters leave the result
  // unset and setters change nothing.
  CharacterInstance* instance = TransformInstance(c);
  if (!instance) return;
  switch (call->index) {
    case kTrMatrixGet:
      MatrixBuilder(call, instance->matrix);
      break;
    case kTrMatrixSet: {
      FixedMatrix m;
      // An argument that is no matrix leaves the clip's matrix as it was.
      if (c.argc() < 1 || !c.player->GetMatrix(c.Arg(0), &m)) return;
      instance->SetMatrix(m);
      instance->Invalidate();
      break;
    }
    case kTrConcatenatedMatrixGet:
      ConcatenatedMatrix(c, instance);
      break;
    case kTrColorTransformGet:
      ColorTransformBuilder(call, instance->cxform);
      break;
    case kTrColorTransformSet: {
      ColorTransformData data;
      if (c.argc() < 1 || !c.player->GetColorTransform(c.Arg(0), &data)) return;
      // The clip receives converted values, not the object, so later changes to that
      // ColorTransform have no effect on the clip until it is assigned again.
      instance->SetCxForm(CxFormFromColorTransform(data));
      instance->Invalidate();
      break;
    }
    case kTrConcatenatedColorTransformGet:
      ConcatenatedColorTransform(c, instance);
      break;
    case kTrPixelBoundsGet:
      PixelBounds(c, instance);
      break;
    default:
      // The setters of the read-only properties do nothing.
      break;
  }
}
