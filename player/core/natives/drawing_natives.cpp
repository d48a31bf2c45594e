// Table 901: createEmptyMovieClip and the drawing methods of
// MovieClip.prototype. Each converts script values (pixels, 0xRRGGBB
// colours, percentages, matrix objects) into the units of the receiving
// clip's DrawingCommandList, made on first use, which records and renders
// the commands. Wrong argument counts or kinds do nothing; every method
// answers undefined.
#include <cstring>

#include "player/core/bitmaps/bitmap_data_ref_factory.h"
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/native_args.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/drawing_command_list.h"
#include "player/script/as_object.h"

namespace {

// Carries script drawing calls into the command list of the clip they are made on. DrawingProc is
// the entry: it checks the call, hands clip creation on, and for the remaining methods wraps the
// call in a DrawCall, whose List finds or makes the list kept on the clip's instance. The fill and
// line helpers check and convert their arguments completely before they touch that list, so a
// rejected call leaves the recorded drawing as it was. Commands build on one another through that
// shared list.
enum DrawingMethod : int32_t {
  kCreateEmptyMovieClip = 0,
  kBeginFill = 1,
  kBeginGradientFill = 2,
  kMoveTo = 3,
  kLineTo = 4,
  kCurveTo = 5,
  kLineStyle = 6,
  kEndFill = 7,
  kClear = 8,
  kBeginBitmapFill = 11,
};

// Sizes the arrays on the stack in BeginGradientFill, so the count there must stay clamped to it.
constexpr int kMaxGradientEntries = 8;
// Gradient matrices map the 32768-twip gradient square.
constexpr int64_t kGradientSquare = 32768;
// 16.16 scale by 20: a bitmap pixel to twips.
constexpr int32_t kBitmapPixelScale = 0x140000;

// The radians-to-degrees factor in the engine's own digits.
FixedNumber DegreesPerRadian() { return FixedNumber(0, 0, 57, 19384, 13511, 33775); }

struct DrawCall : NativeArgs {
  explicit DrawCall(AsNativeCall* c) : NativeArgs(c) {}

  // The receiving clip's command list, made on first use; null without
  // clip, instance or memory.
  DrawingCommandList* List() const {
    Timeline* clip = call->self.GetTimeline();
    CharacterInstance* instance = clip ? clip->own_instance : nullptr;
    if (!instance) return nullptr;
    // The list is kept on the instance, so later calls add to the same drawing. If Create gives
    // null, the field stays null and the next call tries again.
    if (!instance->drawing) instance->drawing = DrawingCommandList::Create(instance);
    return instance->drawing;
  }
  // Pixels to twips; NaN counts as 0.
  int32_t Twips(const AsValue* value) const { return NumberToTwips(player->ValueToNumber(value)); }
  // Static, so the matrix helpers can convert numbers that are not call arguments. 12.5 pixels
  // become 250 twips.
  static int32_t NumberToTwips(const FixedNumber& pixels) {
    if (pixels.IsNaN()) return 0;
    FixedNumber twips;
    FixedNumber::TimesTwenty(twips, pixels);
    return static_cast<int32_t>(twips.ToInt());
  }
  // The default stands in only for an argument that was not passed; one passed as undefined still
  // goes through ValueToInt.
  int32_t IntOr(int i, int32_t missing) const {
    return argc() > i ? player->ValueToInt(Arg(i)) : missing;
  }
  // A member of the object (or its prototypes) as a number; false when the
  // object has none.
  bool Member(AsObject* object, const char* name, FixedNumber* out) const {
    ScopedValue v(cells);
    // On failure *out keeps its old value, so callers must test the answer before using the
    // number.
    if (!player->LookupVariableByName(object, name, &v.value)) return false;
    *out = player->ValueToNumber(&v.value);
    return true;
  }
};

// Without a colour the list still gets a command, with no_fill set and white as filler. Alpha is a
// percentage and defaults to 100.
void BeginFill(const DrawCall& c, DrawingCommandList* list) {
  const bool no_fill = !c.Given(0);
  const uint32_t rgb = no_fill ? 0xffffffu : static_cast<uint32_t>(c.player->ValueToInt(c.Arg(0)));
  list->BeginFill(rgb, c.IntOr(1, 100), no_fill);
}

void LineStyle(const DrawCall& c, DrawingCommandList* list) {
  // No width given: the last flag is true, and width 1, colour 0 and alpha 100 merely fill the
  // other parameters.
  if (!c.Given(0)) {
    list->LineStyle(1, 0, 100, true);
    return;
  }
  list->LineStyle(c.player->ValueToInt(c.Arg(0)), static_cast<uint32_t>(c.IntOr(1, 0)),
                  c.IntOr(2, 100), false);
}

// Value * 20 / 32768 in 16.16.
int32_t GradientScale(const FixedNumber& value) {
  // Works out to value * 40 as a raw 16.16 number: a size of 100 gives 2000 / 32768, stored as
  // 4000, and 1638.4 gives exactly 0x10000.
  FixedNumber n;
  FixedNumber::TimesTwenty(n, value);
  n.Div(FixedNumber(kGradientSquare));
  return n.ToFixed();
}

// The "box" form: rotation r (radians) and scale of the box, translated to
// the box's centre.
bool BoxMatrix(const DrawCall& c, AsObject* object, int32_t out[6]) {
  FixedNumber x, y, w, h, r;
  // All five members are required; if one is missing the whole fill is dropped, since
  // BeginGradientFill returns on false.
  if (!c.Member(object, "x", &x) || !c.Member(object, "y", &y) || !c.Member(object, "w", &w) ||
      !c.Member(object, "h", &h) || !c.Member(object, "r", &r)) {
    return false;
  }
  FixedNumber degrees = r;
  degrees.Mul(DegreesPerRadian());
  FixedMatrix rotation, scale, m;
  MatrixFromRotation(degrees.ToFixed(), &rotation);
  MatrixFromScale(GradientScale(w), GradientScale(h), &scale);
  // The rotation applies first and the scale second, so w and h stretch along the clip's axes, not
  // along the rotated ones. Swapping the two changes the result whenever w and h differ.
  MatrixConcat(rotation, scale, &m);
  const FixedNumber two(int64_t{2});
  // The gradient square is centred on the origin, so the translation must be the box's centre: x
  // 10 and w 100 give 60 pixels, or 1200 twips.
  FixedNumber cx = w, cy = h;
  cx.Div(two).Add(x);
  cy.Div(two).Add(y);
  out[0] = m.a;
  out[1] = m.b;
  out[2] = m.c;
  out[3] = m.d;
  out[4] = DrawCall::NumberToTwips(cx);
  out[5] = DrawCall::NumberToTwips(cy);
  return true;
}

// The a, b, d, e, g, h form (a 3x3 matrix's first two columns).
bool PlainMatrix(const DrawCall& c, AsObject* object, int32_t out[6]) {
  // The order matters: d and e land in the c and d slots of the 2x3 result, and g and h become its
  // translation.
  static const char* const kNames[6] = {"a", "b", "d", "e", "g", "h"};
  FixedNumber n[6];
  for (int i = 0; i < 6; ++i) {
    if (!c.Member(object, kNames[i], &n[i])) return false;
  }
  for (int i = 0; i < 4; ++i) out[i] = GradientScale(n[i]);
  out[4] = DrawCall::NumberToTwips(n[4]);
  out[5] = DrawCall::NumberToTwips(n[5]);
  return true;
}

// The mere presence of matrixType, even on a prototype, selects the box form. Any text other than
// exactly "box" fails and does not fall back to PlainMatrix.
bool GradientMatrix(const DrawCall& c, AsObject* object, int32_t out[6]) {
  ScopedValue type(c.cells);
  if (!c.player->LookupVariableByName(object, "matrixType", &type.value)) {
    return PlainMatrix(c, object, out);
  }
  ScopedText text(c.player, c.player->ValueToString(&type.value));
  return text.get() && strcmp(text.get(), "box") == 0 && BoxMatrix(c, object, out);
}

void BeginGradientFill(const DrawCall& c, DrawingCommandList* list) {
  if (!c.Given(0)) {
    const int32_t identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    list->BeginGradientFill(0, 0, nullptr, nullptr, nullptr, identity, true);
    return;
  }
  // The upper limit depends on the version of the running code: six arguments are accepted from
  // SWF 8 on and make the call do nothing in SWF 7.
  const int max_args = c.player->GetActiveSwfVersion() >= 8 ? 8 : 5;
  if (c.argc() < 5 || c.argc() > max_args) return;
  ScopedText type_text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!type_text.get()) return;
  int32_t type;
  if (strcmp(type_text.get(), "linear") == 0) {
    type = 1;
  } else if (strcmp(type_text.get(), "radial") == 0) {
    type = 0;
  } else {
    return;
  }
  AsObject* colors = c.player->ObjectOfValue(c.Arg(1));
  AsObject* alphas = c.player->ObjectOfValue(c.Arg(2));
  AsObject* ratios = c.player->ObjectOfValue(c.Arg(3));
  AsObject* matrix_object = c.player->ObjectOfValue(c.Arg(4));
  if (!colors || !alphas || !ratios || !matrix_object) return;
  const int32_t n = colors->GetLength();
  // Lengths are compared before clamping: three colours with two alphas do nothing, while three
  // arrays of ten entries pass and keep their first eight.
  if (alphas->GetLength() != n || ratios->GetLength() != n) return;
  int32_t matrix[6];
  if (!GradientMatrix(c, matrix_object, matrix)) return;
  const int32_t count = n < 0 ? 0 : n > kMaxGradientEntries ? kMaxGradientEntries : n;
  uint32_t color_list[kMaxGradientEntries];
  int32_t alpha_list[kMaxGradientEntries];
  int32_t ratio_list[kMaxGradientEntries];
  ScopedValue element(c.cells);
  for (int32_t i = 0; i < count; ++i) {
    colors->GetElement(i, &element.value);
    color_list[i] = static_cast<uint32_t>(c.player->ValueToInt(&element.value));
    alphas->GetElement(i, &element.value);
    alpha_list[i] = c.player->ValueToInt(&element.value);
    ratios->GetElement(i, &element.value);
    ratio_list[i] = c.player->ValueToInt(&element.value);
  }
  list->BeginGradientFill(type, count, color_list, alpha_list, ratio_list, matrix, false);
}

void BeginBitmapFill(const DrawCall& c, DrawingCommandList* list) {
  AsObject* bitmap = c.argc() >= 1 ? c.Arg(0)->GetObject() : nullptr;
  // Unlike the other two fills, a call without arguments records nothing here.
  if (!bitmap || bitmap->kind() != AsObject::kKindBitmapData) return;
  FixedMatrix matrix;
  if (c.argc() >= 2 && c.player->GetMatrix(c.Arg(1), &matrix)) {
    // Only the four scale and skew terms take the factor of 20; the translation of a FixedMatrix
    // is already in twips. An identity matrix thus ends up with the same 0x140000 as the default
    // below.
    matrix.a *= 20;
    matrix.b *= 20;
    matrix.c *= 20;
    matrix.d *= 20;
  } else {
    matrix.SetIdentity();
    matrix.a = matrix.d = kBitmapPixelScale;
  }
  const bool repeat = c.argc() >= 3 ? c.player->ValueToBoolean(c.Arg(2)) : true;
  const bool smoothing = c.argc() >= 4 && c.player->ValueToBoolean(c.Arg(3));
  DisplayBitmapRef* ref = NewBitmapDataRef(c.player, bitmap, list->owner());
  // The list takes the opposite of repeat, so leaving the argument out, which means repeating,
  // passes false.
  list->BeginBitmapFill(ref, matrix, !repeat, smoothing);
}

}  // namespace

void DrawingProc(AsNativeCall* call) {
  if (!call || !call->player || !MayActOnSelf(call)) return;
  // Handled before List, so creating a child does not give this clip a command list.
  if (call->index == kCreateEmptyMovieClip) {
    CreateEmptyMovieClip(call);
    return;
  }
  DrawCall c(call);
  const int32_t index = call->index;
  // Indices 9 and 10 lie inside the range but name no method here. They are turned away before
  // List, which would otherwise make a list for nothing.
  if (index < kBeginFill || index > kBeginBitmapFill || index == 9 || index == 10) return;
  DrawingCommandList* list = c.List();
  if (!list) return;
  switch (index) {
    case kBeginFill:
      BeginFill(c, list);
      break;
    case kBeginGradientFill:
      BeginGradientFill(c, list);
      break;
    case kMoveTo:
      // Too few coordinates record nothing; extra arguments are ignored.
      if (c.argc() >= 2) list->MoveTo(c.Twips(c.Arg(0)), c.Twips(c.Arg(1)));
      break;
    case kLineTo:
      if (c.argc() >= 2) list->LineTo(c.Twips(c.Arg(0)), c.Twips(c.Arg(1)), true);
      break;
    case kCurveTo:
      if (c.argc() >= 4) {
        list->CurveTo(c.Twips(c.Arg(0)), c.Twips(c.Arg(1)), c.Twips(c.Arg(2)), c.Twips(c.Arg(3)));
      }
      break;
    case kLineStyle:
      LineStyle(c, list);
      break;
    case kEndFill:
      list->EndFill();
      break;
    case kClear:
      list->Clear();
      break;
    case kBeginBitmapFill:
      BeginBitmapFill(c, list);
      break;
    default:
      break;
  }
}
