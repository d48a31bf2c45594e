// vorla.display.BitmapData (native table 1100): the constructor, loadBitmap,
// the methods and the read-only properties. Failures are results, never
// script errors: -1 for missing arguments, unusable bitmaps and members
// that do nothing, -2 to -4 for arguments of the wrong kind.
//
// A BitmapData object is of kind 33; its native data is its BitmapData
// record, of which it holds one count until its finalizer releases it.
#include "player/core/natives/bitmap_data_natives.h"

#include <cstring>
#include <new>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/geometry_natives.h"
#include "player/core/native_args.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/pixel_surface.h"
#include "player/script/as_object.h"

namespace {

// Carries out the script calls made on bitmap objects. BitmapDataProc handles construction and
// loadBitmap first, because self need not have a bitmap yet; for other indices it stores -1, finds
// the bitmap behind self and hands both to a method, which overwrites the -1 if it has an answer.
// A new bitmap passes through New, an init call and an IsValid check before AdoptBitmap ties its
// count to a script object, whose finalizer gives it back. Copying, merging, drawing and hit
// testing find their other bitmap through GetBitmapData, which also accepts clips, and only borrow
// it.
enum BitmapDataMethod : int32_t {
  kConstructor = 0,
  kGetPixel = 1,
  kSetPixel = 2,
  kFillRect = 3,
  kCopyPixels = 4,
  kDraw = 8,
  kGetPixel32 = 10,
  kSetPixel32 = 11,
  kFloodFill = 12,
  kGetColorBoundsRect = 13,
  kColorTransform = 15,
  kHitTest = 16,
  kMerge = 18,
  kCopyChannel = 20,
  kClone = 21,
  kDispose = 22,
  kLoadBitmap = 40,
  kWidthGet = 100,
  kHeightGet = 102,
  kRectangleGet = 104,
  kTransparentGet = 106,
};

// These codes are visible to scripts as plain integers. The last one has a wider use than its
// name: Draw returns it for an unreadable matrix and HitTest for an unreadable second point.
constexpr int32_t kNoResult = -1;
constexpr int32_t kNotSource = -2;
constexpr int32_t kInvalidSource = -3;
constexpr int32_t kNoRectangle = -4;

struct BitmapCall : NativeArgs {
  explicit BitmapCall(AsNativeCall* c) : NativeArgs(c) {}
  void SetResult(int32_t n) { call->result.SetInt(cells, n); }
  void SetBool(bool flag) { call->result.SetBoolean(cells, flag); }
};

// The source, rectangle and point of a copying method; false (the error
// as the result) when they cannot be read.
struct CopyArguments {
  BitmapData* source;
  IntRect rect;
  IntPoint point;
};
// GetCopyArgs' error code is already the script's result, so a caller that gets false just
// returns.
bool ReadCopyArgs(BitmapCall& c, CopyArguments* out) {
  const int32_t error = GetCopyArgs(c.call, &out->source, &out->rect, &out->point);
  if (error) c.SetResult(error);
  return error == 0;
}

// Matches the finalizer signature of AsObject; the data word is the pointer that AdoptBitmap
// stored.
void FinalizeBitmapData(AsObject*, uintptr_t data) {
  BitmapDataFinalizer(reinterpret_cast<BitmapData*>(data));
}

// The bitmap becomes the object's native data; false (the bitmap freed)
// when the object cannot take it.
bool AdoptBitmap(AsObject* object, BitmapData* bitmap) {
  // The caller's count is used up on both outcomes, so nobody may release the bitmap after this
  // call. The kind is set last, once data and finalizer are both in place.
  if (!object || !object->SetNativeData(reinterpret_cast<uintptr_t>(bitmap)) ||
      !object->SetNativeFinalizer(&FinalizeBitmapData)) {
    // The data word is cleared before the release, or the object would be left holding a pointer
    // to a bitmap whose count is gone.
    if (object) object->SetNativeData(0);
    BitmapData::Release(bitmap, nullptr);
    return false;
  }
  object->set_kind(AsObject::kKindBitmapData);
  return true;
}

// A new plain object with the value as its prototype (when it is one) as
// the call's result; null without memory.
AsObject* NewResultObject(BitmapCall& c, const AsValue* prototype) {
  AsValue made = AsValue::Undefined();
  AsObject* object = made.NewObject(c.player, false);
  if (!object) return nullptr;
  if (prototype) object->SetPrototype(prototype, 0);
  // The result takes over as the holder of the object and the local value gives its reference up.
  // The returned pointer is therefore good only while call->result still holds the object.
  c.call->result.CopyValue(c.cells, &made);
  made.Release(c.cells);
  return object;
}

void ConstructBitmap(BitmapCall& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  if (!c.call->constructing || !self) return;
  BitmapData* bitmap = nullptr;
  // Only a plain object without a native finalizer is accepted, so native data that another class
  // attached is not overwritten. With fewer than two arguments there is no size and the
  // construction fails.
  if (c.argc() >= 2 && self->kind() == AsObject::kKindPlain && !self->extra()->native_finalizer) {
    const bool transparent = c.argc() >= 3 ? c.player->ValueToBoolean(c.Arg(2)) : true;
    // Without a fill argument the bitmap starts as opaque white, 0xFFFFFFFF; without a third
    // argument it is transparent.
    const uint32_t fill = c.argc() >= 4 ? static_cast<uint32_t>(c.IntArg(3)) : 0xFFFFFFFFu;
    bitmap = BitmapData::New(c.player, transparent);
    if (bitmap) {
      bitmap->Init(c.player->ValueToInt(c.Arg(0)), c.player->ValueToInt(c.Arg(1)), transparent, fill);
      if (!bitmap->IsValid()) {
        BitmapData::Release(bitmap, nullptr);
        bitmap = nullptr;
      }
    }
  }
  // Failure is reported by making self undefined. AdoptBitmap has already released the bitmap if
  // it was the step that failed.
  if (!bitmap || !AdoptBitmap(self, bitmap)) c.call->self.SetUndefined(c.cells);
}

void LoadBitmap(BitmapCall& c) {
  // The early returns leave the call's result untouched, since the dispatcher stores its -1 only
  // after this method's branch.
  if (c.argc() < 1 || !c.call->caller) return;
  ScopedText name(c.player, c.player->ValueToString(c.Arg(0)));
  if (!name.get()) return;
  // The name is looked up among the characters exported to the calling timeline, which is why a
  // call without a caller is turned away above.
  CharacterEntry* entry = c.call->caller->FindExportedCharacter(name.get());
  if (!entry) return;
  BitmapData* bitmap = BitmapData::New(c.player, true);
  if (!bitmap) return;
  bitmap->InitFromCharacter(entry);
  if (!bitmap->IsValid()) {
    BitmapData::Release(bitmap, nullptr);
    return;
  }
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  // Here self is expected to be the class, so the new object's prototype comes from its
  // "prototype" member. Clone runs on an instance and reads "__proto__" instead.
  const AsValue* prototype = self ? self->GetPropertyValue("prototype") : nullptr;
  AsObject* object = NewResultObject(c, prototype);
  if (!object) {
    BitmapData::Release(bitmap, nullptr);
    return;
  }
  // The result already holds the new object, so it is withdrawn when the bitmap cannot be
  // attached.
  if (!AdoptBitmap(object, bitmap)) c.call->result.SetUndefined(c.cells);
}

void Clone(BitmapCall& c, BitmapData* bitmap) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  const AsValue* prototype = self ? self->GetPropertyValue("__proto__") : nullptr;
  AsObject* object = NewResultObject(c, prototype);
  if (!object) return;
  // The copy takes the original's transparency; InitClone then fills it, and IsValid tells whether
  // that worked.
  BitmapData* copy = BitmapData::New(c.player, bitmap->transparent != 0);
  if (!copy) return;
  copy->InitClone(bitmap);
  if (!copy->IsValid()) {
    BitmapData::Release(copy, nullptr);
    return;
  }
  AdoptBitmap(object, copy);
}

// Coordinates are compared as 64-bit numbers, before callers narrow them: cut to 32 bits first,
// 4294967296 would become 0 and pass. The right and bottom edges are outside, so a width of 10
// allows x from 0 to 9.
bool InsideBitmap(const BitmapData* b, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < b->width() && y < b->height();
}

void GetPixel(BitmapCall& c, BitmapData* b, bool whole) {
  if (c.argc() < 2) return;
  const int64_t x = c.IntArg(0), y = c.IntArg(1);
  if (!InsideBitmap(b, x, y)) return;
  const uint32_t word = BitmapData::ReadPixel(b->surface, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                              b->transparent != 0);
  // The result is a signed integer: getPixel32 of opaque red, 0xFFFF0000, gives -65536, while
  // getPixel masks the alpha off and gives 16711680. Outside the bitmap the -1 stays.
  c.SetResult(static_cast<int32_t>(whole ? word : word & 0xFFFFFF));
}

void SetPixel(BitmapCall& c, BitmapData* b, bool whole) {
  if (c.argc() < 3) return;
  const int64_t x = c.IntArg(0), y = c.IntArg(1);
  const uint32_t color = static_cast<uint32_t>(c.IntArg(2));
  if (InsideBitmap(b, x, y)) {
    const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    // An opaque bitmap is written with alpha 255 whatever the colour's top byte says.
    uint32_t alpha = 255;
    if (b->transparent) {
      // setPixel32 takes alpha from the colour, so 0x80FF0000 writes alpha 128 and red 255;
      // setPixel keeps the alpha the pixel already has.
      alpha = whole ? color >> 24 : BitmapData::ReadPixel(b->surface, px, py, true) >> 24;
    }
    SurfaceSetPixel(b->surface, px, py, b->transparent != 0, (color >> 16) & 0xFF, (color >> 8) & 0xFF,
                    color & 0xFF, alpha);
    b->NotifyChanged();
  }
  // A point outside the bitmap also answers 0, but changes nothing and sends no notification.
  c.SetResult(0);
}

// A missing colour would be read past the arguments: nothing is filled.
void FillRect(BitmapCall& c, BitmapData* b) {
  IntRect rect;
  if (c.argc() < 2 || !c.player->GetRectangle(c.Arg(0), &rect)) return;
  const uint32_t color = static_cast<uint32_t>(c.IntArg(1));
  if (b->transparent) {
    // The colour goes in with full alpha and its real alpha beside it, because the surface is
    // filled with a premultiplied word.
    SurfaceFillRect32(b->surface, rect, PremultiplyColor(color | 0xFF000000u, color >> 24));
  } else if (b->surface->format() == 0 && b->surface->bytes_per_row() > 0) {
    IntRect r;
    const IntRect whole = b->Bounds();
    // The direct loop below writes without bounds checks, so the rectangle must first be cut to
    // the bitmap.
    RectIntersect(&rect, &whole, &r);
    if (!r.IsEmpty()) {
      const uint16_t word = PackRgb565(color);
      for (int32_t y = r.ymin; y < r.ymax; ++y) {
        // Rows are found by the byte stride, not by width times two, and the product is taken at
        // pointer width.
        uint16_t* row = reinterpret_cast<uint16_t*>(b->surface->pixels() +
                                                    static_cast<intptr_t>(y) * b->surface->bytes_per_row());
        for (int32_t x = r.xmin; x < r.xmax; ++x) row[x] = word;
      }
    }
  }
  b->NotifyChanged();
  c.SetResult(0);
}

// A copy within one bitmap whose target lies inside the rectangle after its
// corner (in row order) would read rows it has already written: it goes
// through a cleared temporary of the rectangle's size.
void CopyPixels(BitmapCall& c, BitmapData* target) {
  if (c.argc() < 3) return;
  CopyArguments a;
  if (!ReadCopyArgs(c, &a)) return;
  BitmapData* source = a.source;
  const IntRect& rect = a.rect;
  const IntPoint& point = a.point;
  const int mode = source->transparent - target->transparent;
  // For the rectangle from (0, 0) to (10, 10), a target of (0, 3) or (3, 0) takes the temporary,
  // while (0, 0) copies in place.
  const bool overlapping = source == target && RectContainsPoint(&rect, point) &&
                           (point.y > rect.ymin || (point.y == rect.ymin && point.x > rect.xmin));
  if (!overlapping) {
    SurfaceCopy(source->surface, target->surface, rect, point, nullptr, mode);
  } else {
    const int64_t w = int64_t{rect.xmax} - rect.xmin, h = int64_t{rect.ymax} - rect.ymin;
    const int32_t bpp = source->surface->bytes_per_pixel();
    // The sides are computed in 64 bits and checked before they are narrowed and used as the
    // temporary's size. An empty or oversized rectangle answers 0 with nothing copied.
    if (w <= 0 || h <= 0 || w > kBitmapDataMaxSide || h > kBitmapDataMaxSide || bpp <= 0) {
      c.SetResult(0);
      return;
    }
    PixelSurface* temp = NewOwnedSurface(c.player, source->surface->format(), static_cast<int32_t>(w),
                                         static_cast<int32_t>(h), static_cast<int32_t>(w * bpp));
    if (temp) {
      memset(temp->pixels(), 0, static_cast<size_t>(w * h * bpp));
      temp->set_bytes_per_pixel(bpp);
      // The clipped parts of the rectangle stay zero in the temporary.
      SurfaceCopy(source->surface, temp, rect, IntPoint{0, 0}, nullptr, kCopySame);
      // The braces list xmin, xmax, ymin, ymax, not two corners. This branch runs only when source
      // and target are one bitmap, so neither copy needs a change of transparency.
      SurfaceCopy(temp, target->surface, IntRect{0, static_cast<int32_t>(w), 0, static_cast<int32_t>(h)},
                  point, nullptr, kCopySame);
      FreeOwnedSurface(c.player, temp);
    }
  }
  target->NotifyChanged();
  c.SetResult(0);
}

void FloodFill(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 3) return;
  // The answer is 0 unless the fill reports a change, which turns it into 1 and triggers the
  // notification.
  c.SetResult(0);
  IntRect changed;
  changed.SetEmpty();
  if (b->FloodFill(c.player->ValueToInt(c.Arg(0)), c.player->ValueToInt(c.Arg(1)),
                   static_cast<uint32_t>(c.IntArg(2)), &changed)) {
    b->NotifyChanged();
    c.SetResult(1);
  }
}

void GetColorBoundsRect(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 2) return;
  const bool find = c.argc() >= 3 ? c.player->ValueToBoolean(c.Arg(2)) : true;
  IntRect box;
  if (!b->GetColorBounds(static_cast<uint32_t>(c.IntArg(0)), static_cast<uint32_t>(c.IntArg(1)), &box, find)) {
    return;
  }
  // The box's maxima are exclusive: xmin 2 and xmax 5 give a width of 3. If no box is found, the
  // -1 stays.
  FixedNumber x(box.xmin), y(box.ymin), w(int64_t{box.xmax} - box.xmin), h(int64_t{box.ymax} - box.ymin);
  RectangleBuilder(c.call, &x, &y, &w, &h);
}

void ColorTransform(BitmapCall& c, BitmapData* b) {
  // The count must be exactly two; an extra argument also leaves -1. A completed transform does
  // not set a result either, so scripts cannot tell the two apart by it.
  if (c.argc() != 2) return;
  IntRect rect;
  if (!c.player->GetRectangle(c.Arg(0), &rect)) {
    c.SetResult(kNotSource);
    return;
  }
  ColorTransformData data;
  if (!c.player->GetColorTransform(c.Arg(1), &data)) {
    c.SetResult(kInvalidSource);
    return;
  }
  b->ApplyColorTransform(rect, CxFormFromColorTransform(data));
  b->NotifyChanged();
}

int32_t Threshold(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void HitTest(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 3) return;
  IntPoint first;
  if (!c.player->GetPoint(c.Arg(0), &first)) {
    c.SetResult(kNotSource);
    return;
  }
  const int32_t threshold = Threshold(c.IntArg(1));
  IntRect rect;
  IntPoint point;
  // The third argument is tried as a rectangle, then as a point, then as a bitmap, and the first
  // reading that succeeds decides the test.
  if (c.player->GetRectangle(c.Arg(2), &rect)) {
    c.SetBool(b->HitTestRect(threshold, first, rect));
    return;
  }
  if (c.player->GetPoint(c.Arg(2), &point)) {
    c.SetBool(b->HitTestPoint(threshold, first, point));
    return;
  }
  BitmapData* other = GetBitmapData(c.call, c.Arg(2));
  if (!other || !other->IsValid()) {
    c.SetResult(kInvalidSource);
    return;
  }
  IntPoint second{0, 0};
  if (c.argc() >= 4 && !c.player->GetPoint(c.Arg(3), &second)) {
    c.SetResult(kNoRectangle);
    return;
  }
  // A second bitmap without its own threshold is tested with 1; given thresholds are clamped to 0
  // to 255.
  const int32_t second_threshold = c.argc() >= 5 ? Threshold(c.IntArg(4)) : 1;
  c.SetBool(BitmapData::HitTestBitmap(b, threshold, first, other, second_threshold, second));
}

// Clamps a merge weight to 0 to 256, so 300 becomes 256 and -5 becomes 0. A missing alpha weight
// counts as 256.
int32_t Multiplier(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 256 ? 256 : v)); }

void Merge(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 6) return;
  CopyArguments a;
  if (!ReadCopyArgs(c, &a)) return;
  const int32_t alpha = c.argc() >= 7 ? Multiplier(c.IntArg(6)) : 256;
  b->Merge(a.source, a.rect, a.point, Multiplier(c.IntArg(3)), Multiplier(c.IntArg(4)), Multiplier(c.IntArg(5)),
           alpha);
  b->NotifyChanged();
}

void CopyChannel(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 5) return;
  CopyArguments a;
  if (!ReadCopyArgs(c, &a)) return;
  b->CopyChannel(a.source, a.rect, a.point, c.player->ValueToInt(c.Arg(3)), c.player->ValueToInt(c.Arg(4)));
  b->NotifyChanged();
}

void Draw(BitmapCall& c, BitmapData* b) {
  if (c.argc() < 1) return;
  c.SetResult(0);
  DrawTransform transform;
  transform.matrix.SetIdentity();
  transform.cxform.SetIdentity();
  if (c.argc() >= 2 && !c.player->GetMatrix(c.Arg(1), &transform.matrix)) {
    c.SetResult(kNoRectangle);
    return;
  }
  // Source twips to target sub-pixels.
  const int64_t factor = c.player->display_list()->AntialiasFactor();
  FixedMatrix& m = transform.matrix;
  int32_t* words[6] = {&m.a, &m.b, &m.c, &m.d, &m.tx, &m.ty};
  // Each matrix word, translation included, is scaled by factor / 20, there being 20 twips to a
  // pixel: with a factor of 4, 100 becomes 20. The product is 64-bit so that large words do not
  // overflow before the division, which drops the fraction.
  for (int32_t* w : words) *w = static_cast<int32_t>(static_cast<int64_t>(*w) * factor / 20);
  if (c.argc() >= 3) {
    ColorTransformData data;
    // Identity is set first because the outcome of GetColorTransform is not checked here, unlike
    // in ColorTransform.
    data.SetIdentity();
    c.player->GetColorTransform(c.Arg(2), &data);
    transform.cxform = CxFormFromColorTransform(data);
  }
  IntRect clip = b->Bounds();
  if (c.argc() >= 5) c.player->GetRectangle(c.Arg(4), &clip);
  const bool smoothing = c.argc() >= 6 && c.player->ValueToBoolean(c.Arg(5));
  // Bitmaps are tried before clips, so a clip made by attachBitmap is drawn from its bitmap
  // directly instead of through DrawClip.
  if (BitmapData* source = GetBitmapData(c.call, c.Arg(0))) {
    if (!source->IsValid()) {
      c.SetResult(kInvalidSource);
      return;
    }
    c.SetResult(b->DrawBitmap(source, transform, clip, smoothing));
    return;
  }
  CharacterInstance* instance = ValueToInstance(c.call, c.Arg(0));
  if (!instance) {
    c.SetResult(kNotSource);
    return;
  }
  c.SetResult(b->DrawClip(c.player->CurrentSecurityContext(), instance, transform, clip));
}

void Rectangle(BitmapCall& c, BitmapData* b) {
  FixedNumber x(int64_t{0}), y(int64_t{0}), w(int64_t{b->width()}), h(int64_t{b->height()});
  RectangleBuilder(c.call, &x, &y, &w, &h);
}

}  // namespace

CharacterInstance* ValueToInstance(AsNativeCall* call, const AsValue* value) {
  if (!call || !value) return nullptr;
  Timeline* timeline = nullptr;
  if (value->GetType() == AsValue::kTypeClip) {
    timeline = value->GetTimeline();
  } else if (value->GetType() == AsValue::kTypeString) {
    ScopedText path(call->player, call->player->ValueToString(value));
    if (path.get() && call->caller) timeline = call->player->FindTarget(call->caller, path.get(), false);
  }
  CharacterInstance* instance = timeline ? timeline->own_instance : nullptr;
  // The instance counts only if it still points back to the same timeline; a one-sided link gives
  // null.
  return instance && instance->timeline == timeline ? instance : nullptr;
}

BitmapData* GetBitmapData(AsNativeCall* call, const AsValue* value) {
  if (!value) return nullptr;
  if (value->GetType() == AsValue::kTypeObject) return BitmapDataOfObject(value->GetObject());
  CharacterInstance* instance = ValueToInstance(call, value);
  CharacterEntry* character = instance ? instance->character : nullptr;
  // The character's type is checked before u.bitmap_data is read and cast, as the pointer is a
  // BitmapDataRef only for an attached bitmap.
  if (!character || character->type != kCharacterAttachedBitmap || !character->u.bitmap_data) {
    return nullptr;
  }
  return static_cast<BitmapDataRef*>(character->u.bitmap_data)->bitmap;
}

// The bitmap is borrowed: no count is added, and callers must not release it. The rectangle may be
// unset when an error is returned.
int32_t GetCopyArgs(AsNativeCall* call, BitmapData** bitmap, IntRect* rect, IntPoint* point) {
  *bitmap = call->argc >= 1 ? GetBitmapData(call, &call->args[0]) : nullptr;
  if (!*bitmap) return kNotSource;
  if (!(*bitmap)->IsValid()) return kInvalidSource;
  if (call->argc < 2 || !call->player->GetRectangle(&call->args[1], rect)) return kNoRectangle;
  if (call->argc < 3 || !call->player->GetPoint(&call->args[2], point)) *point = IntPoint{0, 0};
  return 0;
}

void BitmapDataFinalizer(BitmapData* bitmap) {
  if (bitmap) BitmapData::Release(bitmap, nullptr);
}

void BitmapDataProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  BitmapCall c(call);
  if (!c.player->ObjectOfValue(&call->self)) return;
  if (call->index == kConstructor) {
    ConstructBitmap(c);
    return;
  }
  if (call->index == kLoadBitmap) {
    LoadBitmap(c);
    return;
  }
  c.SetResult(kNoResult);
  BitmapData* b = GetBitmapData(call, &call->self);
  // A disposed bitmap answers -1 to everything.
  if (!b || !b->HasPixels()) return;
  switch (call->index) {
    case kGetPixel: GetPixel(c, b, false); break;
    case kGetPixel32: GetPixel(c, b, true); break;
    case kSetPixel: SetPixel(c, b, false); break;
    case kSetPixel32: SetPixel(c, b, true); break;
    case kFillRect: FillRect(c, b); break;
    case kCopyPixels: CopyPixels(c, b); break;
    case kDraw: Draw(c, b); break;
    case kFloodFill: FloodFill(c, b); break;
    case kGetColorBoundsRect: GetColorBoundsRect(c, b); break;
    case kColorTransform: ColorTransform(c, b); break;
    case kHitTest: HitTest(c, b); break;
    case kMerge: Merge(c, b); break;
    case kCopyChannel: CopyChannel(c, b); break;
    case kClone: Clone(c, b); break;
    case kDispose:
      // The notification goes out while the surface still exists. The record stays with its
      // object, and later calls stop at the HasPixels check.
      b->NotifyChanged();
      b->FreeSurface();
      break;
    case kWidthGet: c.SetResult(b->width()); break;
    case kHeightGet: c.SetResult(b->height()); break;
    case kRectangleGet: Rectangle(c, b); break;
    case kTransparentGet: c.SetBool(b->transparent != 0); break;
    default:
      // applyFilter, scroll, threshold, pixelDissolve, perlinNoise,
      // paletteMap, noise, generateFilterRect and the setters.
      break;
  }
}
