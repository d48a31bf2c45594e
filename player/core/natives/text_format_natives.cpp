// Table 110: the TextFormat class. Each object carries a TextFormatData as
// its native record; getters answer null for undefined properties, setters
// given undefined or null make them undefined again. getTextExtent measures
// a text with a field that lives for the call.
#include <strings.h>

#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/movies/movie.h"
#include "player/core/native_args.h"
#include "player/core/natives/native_binding.h"
#include "player/core/natives/script_fields.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/operand_stack.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/text_format_data.h"

namespace {

// Gives script objects a TextFormatData record and turns property reads, writes and getTextExtent
// into work on it. ConstructFormat and NewTextFormatObject attach the record together with a
// finalizer that deletes it, so it lives as long as its object. TextFormatProc then fetches the
// record and hands it to GetProperty or SetProperty under the getter index, which IntProperty,
// BoolProperty and BitOf map to a member and a mask bit. The mask tells whether a property is
// defined, so a member's value counts only while its bit is set; display alone has no bit.
// Measuring builds a field, lays the text out, reads its sizes and removes it within the same
// call.
enum TextFormatIndex : int32_t {
  kFormatConstruct = 0,
  // Up to display a getter is odd and its setter is the next number. getTextExtent takes 35 for
  // itself, so useDefaultColor has an even getter, 36, and an odd setter, 37.
  kFontGet = 1,
  kSizeGet = 3,
  kColorGet = 5,
  kURLGet = 7,
  kTargetGet = 9,
  kBoldGet = 11,
  kItalicGet = 13,
  kUnderlineGet = 15,
  kAlignGet = 17,
  kLeftMarginGet = 19,
  kRightMarginGet = 21,
  kIndentGet = 23,
  kLeadingGet = 25,
  kBlockIndentGet = 27,
  kTabStopsGet = 29,
  kBulletGet = 31,
  kDisplayGet = 33,
  kGetTextExtent = 35,
  kUseDefaultColorGet = 36,
  kUseDefaultColorSet = 37,
};

constexpr int32_t kMaxConstructorArgs = 16;
// The frame's time limit is checked once in this many tab stops, beginning with the first.
constexpr int32_t kTabStopTimeCheck = 16;
// The depth at which the measuring instance is placed and from which it is removed again; both
// must use the same number.
constexpr int32_t kExtentDepth = 0x104000;
// 100 pixels at 20 twips each.
constexpr int32_t kExtentHeightTwips = 2000;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int kSwf7 = 7;
// Ends the search through import aliases even if they lead back to one another.
constexpr int kMaxAliasHops = 16;

// The position here is the number stored in align; AlignOfText writes it and GetProperty reads it.
const char* const kAlignNames[] = {"left", "right", "center"};
// Also indexed by the stored number, so the order must fit the 0, 1 and 2 that SetProperty gives
// display.
const char* const kDisplayNames[] = {"block", "inline", "none"};

// The finalizer of an object's native data; it is what frees the record once an object owns it.
void FreeRecord(AsObject* /*object*/, uintptr_t data) {
  TextFormatData::Delete(reinterpret_cast<TextFormatData*>(data));
}

bool IsUnsetValue(const AsValue* v) {
  const int type = v->GetType();
  return type == AsValue::kTypeUndefined || type == AsValue::kTypeNull;
}

void SetText(const NativeArgs& c, const char* text) {
  c.call->result.SetCString(c.cells, text ? text : "", c.player->GetActiveSwfVersion(),
                            c.player->PlatformCodePage());
}

// Integer properties by getter index.
int32_t* IntProperty(TextFormatData* d, int32_t getter) {
  // Returns the address of the member so that GetProperty can read and SetProperty write through
  // one table. Null means the property is not an integer, and the callers try the next kind.
  switch (getter) {
    case kSizeGet: return &d->size;
    case kLeftMarginGet: return &d->left_margin;
    case kRightMarginGet: return &d->right_margin;
    case kIndentGet: return &d->indent;
    case kLeadingGet: return &d->leading;
    case kBlockIndentGet: return &d->block_indent;
    default: return nullptr;
  }
}

bool* BoolProperty(TextFormatData* d, int32_t getter) {
  switch (getter) {
    case kBoldGet: return &d->bold;
    case kItalicGet: return &d->italic;
    case kUnderlineGet: return &d->underline;
    case kBulletGet: return &d->bullet;
    case kUseDefaultColorGet: return &d->use_default_color;
    default: return nullptr;
  }
}

// The mask bit of the property of a getter index; 0 for display and any
// other index.
uint32_t BitOf(int32_t getter) {
  switch (getter) {
    case kFontGet: return kFormatFont;
    case kSizeGet: return kFormatSize;
    case kColorGet: return kFormatColor;
    case kURLGet: return kFormatURL;
    case kTargetGet: return kFormatTarget;
    case kBoldGet: return kFormatBold;
    case kItalicGet: return kFormatItalic;
    case kUnderlineGet: return kFormatUnderline;
    case kAlignGet: return kFormatAlign;
    case kLeftMarginGet: return kFormatLeftMargin;
    case kRightMarginGet: return kFormatRightMargin;
    case kIndentGet: return kFormatIndent;
    case kLeadingGet: return kFormatLeading;
    case kBlockIndentGet: return kFormatBlockIndent;
    case kTabStopsGet: return kFormatTabStops;
    case kBulletGet: return kFormatBullet;
    case kUseDefaultColorGet: return kFormatUseDefaultColor;
    default: return 0;
  }
}

// 0 left, 1 right, 2 center; -1 for any other text.
int32_t AlignOfText(const char* text) {
  for (int32_t i = 0; i < 3; ++i) {
    if (text && strcasecmp(text, kAlignNames[i]) == 0) return i;
  }
  return -1;
}

void GetProperty(const NativeArgs& c, TextFormatData* d, int32_t getter) {
  AsValue& out = c.call->result;
  // Answered before the mask is looked at: display has no bit, so it never reads as null, and a
  // number out of range reads as "block".
  if (getter == kDisplayGet) {
    SetText(c, kDisplayNames[d->display >= 0 && d->display <= 2 ? d->display : 0]);
    return;
  }
  const uint32_t bit = BitOf(getter);
  int32_t* number = IntProperty(d, getter);
  bool* flag = BoolProperty(d, getter);
  if (!bit) return;
  // The member may hold an old or starting value while its bit is off, so it must not be read
  // before this test.
  if (!d->Has(bit)) {
    out.SetNull(c.cells);
    return;
  }
  if (number) {
    out.SetInt(c.cells, *number);
  } else if (flag) {
    out.SetBoolean(c.cells, *flag);
  } else if (getter == kColorGet) {
    out.SetInt(c.cells, static_cast<int32_t>(d->color));
  } else if (getter == kFontGet) {
    SetText(c, d->font);
  } else if (getter == kURLGet) {
    SetText(c, d->url);
  } else if (getter == kTargetGet) {
    SetText(c, d->target);
  } else if (getter == kAlignGet) {
    SetText(c, kAlignNames[d->align >= 0 && d->align <= 2 ? d->align : 0]);
  } else if (AsObject* array = out.NewArray(c.player)) {
    // The other properties with a bit have been dealt with above, which leaves the tab stops,
    // returned as a new array so that scripts cannot change the record through it.
    for (int32_t i = 0; i < d->tab_count; ++i) {
      AsValue element = AsValue::Undefined();
      element.SetInt(c.cells, d->tab_stops[i]);
      array->ArrayPush(&element, 0, true);
    }
  }
}

// The tab stops of an array-like value; the old ones stay when the frame
// runs out of time.
void SetTabStops(const NativeArgs& c, TextFormatData* d, const AsValue* value) {
  AsObject* list = value->GetObject();
  const int32_t length = list ? list->GetLength() : 0;
  // An empty list, or a value that is no object, removes the stops and does not raise the mask bit
  // here.
  if (length <= 0) {
    d->SetTabStops(nullptr, 0);
    return;
  }
  // The stops are gathered in a buffer of their own, so that the record is not half changed if the
  // loop is broken off.
  int32_t* stops = static_cast<int32_t*>(c.cells->Alloc(sizeof(int32_t) * static_cast<size_t>(length)));
  if (!stops) return;
  ScopedValue element(c.cells);
  bool complete = true;
  for (int32_t i = 0; i < length; ++i) {
    if (i % kTabStopTimeCheck == 0 && c.player->IsFrameOverTime()) {
      complete = false;
      break;
    }
    list->GetElement(i, &element.value);
    stops[i] = c.player->ValueToInt(&element.value);
  }
  // The bit goes up only after a full read that the record accepted. The buffer is freed in either
  // case, so the record cannot be left pointing at it.
  if (complete && d->SetTabStops(stops, length)) d->mask |= kFormatTabStops;
  c.cells->Free(stops);
}

// Sets the property of the getter index from value; clamp applies the
// setters' rule (negative margins, indents and leading become 0).
void SetProperty(const NativeArgs& c, TextFormatData* d, int32_t getter, const AsValue* value,
                 bool clamp) {
  // These two are handled before the test for unset values, so undefined and null are turned into
  // text like anything else. For align an unknown text keeps the old value; for display it means
  // "block".
  if (getter == kDisplayGet || getter == kAlignGet) {
    ScopedText text(c.player, c.player->ValueToString(value));
    if (getter == kAlignGet) {
      const int32_t align = AlignOfText(text.get());
      if (align < 0) return;
      d->align = align;
      d->mask |= kFormatAlign;
    } else {
      const char* t = text.get() ? text.get() : "";
      // Compared with regard to case, unlike align: "Inline" gives 0, the number of "block".
      d->display = std::strcmp(t, "inline") == 0 ? 1 : std::strcmp(t, "none") == 0 ? 2 : 0;
    }
    return;
  }
  const uint32_t bit = BitOf(getter);
  int32_t* number = IntProperty(d, getter);
  bool* flag = BoolProperty(d, getter);
  if (!bit) return;
  // Covers the remaining properties: clearing the bit is what makes them read as null again.
  if (IsUnsetValue(value)) {
    d->Clear(bit);
    return;
  }
  bool ok = true;
  if (number) {
    int32_t n = c.player->ValueToInt(value);
    // A setter turns a left margin of -5 into 0, while the constructor, which passes false, stores
    // -5. The size is exempt, so a negative size is stored either way.
    if (clamp && bit != kFormatSize && n < 0) n = 0;
    *number = n;
  } else if (flag) {
    *flag = c.player->ValueToBoolean(value);
  } else if (bit == kFormatColor) {
    d->color = static_cast<uint32_t>(c.player->ValueToInt(value));
  } else if (bit == kFormatTabStops) {
    // Returns at once because SetTabStops raises the bit itself, and only on success.
    SetTabStops(c, d, value);
    return;
  } else {
    ScopedText text(c.player, c.player->ValueToString(value));
    // Font, URL and target are left at this point. A string the record could not take leaves the
    // mask as it was.
    ok = bit == kFormatFont ? d->SetFont(text.get()) : bit == kFormatURL ? d->SetURL(text.get())
                                                                        : d->SetTarget(text.get());
  }
  if (ok) d->mask |= bit;
}

void ConstructFormat(const NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  // Calling the function without new does nothing.
  if (!c.call->constructing || !self) return;
  InstallTextFormatMembers(c.player, self);
  TextFormatData* d = TextFormatData::New(c.cells);
  if (!d) return;
  // Until both calls succeed the record still belongs to this function. The object's pointer is
  // cleared before the record is deleted, so it is not left pointing at freed memory.
  if (!self->SetNativeData(reinterpret_cast<uintptr_t>(d)) || !self->SetNativeFinalizer(&FreeRecord)) {
    self->SetNativeData(0);
    TextFormatData::Delete(d);
    return;
  }
  self->set_kind(AsObject::kKindTextFormat);
  // Arguments in the constructor's order, stored without the setters' clamps.
  static const int32_t kOrder[] = {kFontGet,      kSizeGet,       kColorGet,       kBoldGet,
                                   kItalicGet,    kUnderlineGet,  kURLGet,         kTargetGet,
                                   kAlignGet,     kLeftMarginGet, kRightMarginGet, kIndentGet,
                                   kLeadingGet};
  const int32_t n = c.argc() < kMaxConstructorArgs ? c.argc() : kMaxConstructorArgs;
  // Stops at whichever is shorter, the arguments given or the order table, so further arguments
  // are ignored.
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(sizeof kOrder / sizeof kOrder[0]); ++i) {
    // Skipping undefined and null keeps those properties undefined, and lets a script pass null to
    // reach a later argument.
    if (!IsUnsetValue(c.Arg(i))) SetProperty(c, d, kOrder[i], c.Arg(i), false);
  }
}

void SetNumber(const NativeArgs& c, AsObject* out, const char* name, int32_t value) {
  AsValue v = AsValue::Undefined();
  v.SetInt(c.cells, value);
  out->SetPropertyByName(name, &v, 0, 0, true);
}

// The extent of the text in the older way: a free-standing measuring field.
bool MeasureOld(const NativeArgs& c, TextFormatData* d, const char* text, int32_t* width,
                int32_t* height) {
  // Used below SWF 7. It needs the movie at level zero for its fonts and version; without it the
  // sizes stay as the caller set them.
  Movie* movie = c.player->movies().level_zero();
  if (!movie) return false;
  TextCharFormat format(c.player->GetEngineContext()->HeapAllocator());
  // The field's default face, size and colour come first, then the properties the format defines
  // replace them.
  format.Set(kEditDefaultFace, kEditDefaultSize, 0, kDefaultTextColour, movie->GetSwfVersion());
  d->ApplyToCharFormat(&format, movie->GetSwfVersion());
  EditText* field = EditText::NewMeasuring(movie->owner_player, movie, format);
  if (!field) return false;
  field->SetText(text, false);
  // The lines must be laid out before the sizes are read, and the sizes read before the field is
  // deleted.
  field->Relayout(0);
  *width = LayoutToPixels(field, field->TextWidth(), 0);
  *height = LayoutToPixels(field, field->TextHeight(), 1);
  EditText::Delete(field);
  return true;
}

// Starts at zero, which is also what a script gets for an empty text or when measuring fails.
struct Extent {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
};

// The format names an exported font, or a font of the movie with glyphs:
// the measuring field uses its outlines.
bool NamesEmbeddedFont(Movie* movie, const TextFormatData* d) {
  if (!movie || !d->Has(kFormatFont) || !d->font) return false;
  // An exported name is tried first, then the movie's fonts by name and style.
  CharacterEntry* found = movie->FindExportedCharacter(d->font);
  for (int hops = 0; found && found->type == kCharacterImportAlias; ++hops) {
    // Up to 16 aliases are followed; one more makes the result null, which ends the loop and
    // counts as not found.
    found = hops < kMaxAliasHops ? found->AliasTarget() : nullptr;
  }
  if (found && found->type == kCharacterFont) return true;
  // Bold and italic count only when they are both defined and true; otherwise the regular style is
  // looked up.
  const uint32_t style = (d->Has(kFormatBold) && d->bold ? kStyleBold : 0) |
                         (d->Has(kFormatItalic) && d->italic ? kStyleItalic : 0);
  CharacterEntry* font = movie->FindFont(d->font, style);
  // A font entry without glyphs has no outlines to measure with.
  return font && font->u.font.glyph_count > 0;
}

// SWF 7 and later: a temporary instance of the movie's script field.
bool MeasureWithInstance(const NativeArgs& c, TextFormatData* d, const char* text,
                         int32_t wrap_width, Extent* e) {
  // Fonts are looked up in the movie of the calling timeline, with level zero standing in when
  // there is no caller or it has no movie.
  Timeline* caller = c.call->caller;
  Movie* movie = caller ? caller->root_movie : c.player->movies().level_zero();
  if (!movie) movie = c.player->movies().level_zero();
  CharacterInstance* parent = movie ? movie->own_instance : nullptr;
  CharacterEntry* character = ScriptTextFieldCharacter(movie);
  if (!parent || !character) return false;
  CharacterInstance* placed = PlaceScriptField(parent, character, "tempMetrics", kExtentDepth);
  EditText* field = EditText::Of(placed);
  if (!field) {
    // The failure path takes the placed instance away as well, so that nothing stays on the
    // display list.
    if (placed && parent->display_list) parent->display_list->RemoveObject(parent, kExtentDepth);
    return false;
  }
  // A wrap width of 200 gives a box of 4000 twips; 0 or less gives 20, which does no harm because
  // word wrap then stays off. The product has 64 bits and is capped before it goes into the
  // rectangle.
  const int64_t box = int64_t{wrap_width > 1 ? wrap_width : 1} * kTwipsPerPixel;
  field->bounds = IntRect{0, static_cast<int32_t>(box > INT32_MAX ? INT32_MAX : box), 0,
                          kExtentHeightTwips};
  field->text_rect = field->bounds;
  if (wrap_width > 0) field->flags |= kEditWordWrap;
  // The choice between outlines and device text comes before any text is set, so that the layout
  // measures with the right glyphs.
  if (NamesEmbeddedFont(movie, d)) {
    field->flags |= kEditUseOutlines;
    field->UpdateRendererView();
  }
  // The format is applied as the field's default before the text goes in, and to the whole text
  // after it; the default is also what the ascent and descent are read from below.
  d->ApplyToFieldDefaults(field);
  field->SetText(text, false);
  d->ApplyToRange(field, 0, field->text_length());
  field->Relayout(0);
  e->width = LayoutToPixels(field, field->TextWidth(), 0);
  e->height = LayoutToPixels(field, field->TextHeight(), 1);
  // Ascent and descent are worked out on demand, so this comes before they are read. A negative
  // value is reported as 0.
  if (field->renderer) field->default_format.EnsureMetrics(field->renderer, field);
  const int32_t ascent = field->default_format.ascent;
  const int32_t descent = field->default_format.descent;
  e->ascent = ascent < 0 ? 0 : LayoutToPixels(field, ascent, 1);
  e->descent = descent < 0 ? 0 : LayoutToPixels(field, descent, 1);
  // Comes last because the field must not be used after its instance has been removed.
  parent->display_list->RemoveObject(parent, kExtentDepth);
  return true;
}

void GetTextExtent(const NativeArgs& c, TextFormatData* d) {
  // Without a text the call's result is left as it was and no object is made.
  if (c.argc() < 1 || IsUnsetValue(c.Arg(0))) return;
  const int32_t wrap_width = c.argc() >= 2 ? c.player->ValueToInt(c.Arg(1)) : 0;
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  const bool empty = !text.get() || !*text.get();
  const bool new_form = c.player->GetActiveSwfVersion() >= kSwf7;
  Extent e;
  // An empty text is not measured, and its sizes are all reported as 0.
  if (!empty) {
    if (new_form) {
      MeasureWithInstance(c, d, text.get(), wrap_width, &e);
    } else {
      MeasureOld(c, d, text.get(), &e.width, &e.height);
    }
  }
  AsObject* out = c.call->result.NewObject(c.player, false);
  if (!out) return;
  SetNumber(c, out, "width", e.width);
  SetNumber(c, out, "height", e.height);
  // Before SWF 7 the object has just width and height.
  if (!new_form) return;
  // The field is four pixels wider than its text unless a wrap width is given: a text of 60 gives
  // 64, or 200 when wrapped at 200. A text without width gives 0 in both cases.
  const int32_t field_width = e.width == 0 ? 0 : wrap_width > 0 ? wrap_width : e.width + 4;
  SetNumber(c, out, "textFieldWidth", field_width);
  SetNumber(c, out, "textFieldHeight", e.height == 0 ? 0 : e.height + 4);
  SetNumber(c, out, "ascent", e.ascent);
  SetNumber(c, out, "descent", e.descent);
}

}  // namespace

// Called for objects made by script and by the player alike. The accessors are added only while
// the prototype lacks the flag, but getTextExtent is set on the object each time.
bool InstallTextFormatMembers(CorePlayer* player, AsObject* object) {
  if (!player || !object) return false;
  AsObject* proto = object->GetPrototype(player->GetActiveSwfVersion());
  if (proto && !proto->HasFlag(AsObject::kFlagNativeAccessors)) {
    // The names follow the enum's order from the index given: font 1, size 3, color 5. A name put
    // in the wrong place would read another property.
    object->AddNativeAccessors("font\0size\0color\0", &TextFormatProc, kFontGet, false);
    object->AddNativeAccessors("url\0target\0", &TextFormatProc, kURLGet, false);
    object->AddNativeAccessors(
        "bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
        "blockIndent\0tabStops\0bullet\0display\0",
        &TextFormatProc, kBoldGet, false);
    // Needs a list of its own because its getter is 36 and does not continue the odd numbers.
    object->AddNativeAccessors("useDefaultColor\0", &TextFormatProc, kUseDefaultColorGet, true);
  }
  Allocator* cells = player->ScriptAllocator();
  ScopedValue method(cells);
  // Binds the method to table 110 and its index, so calls come back through TextFormatProc.
  if (!MakeNativeFunction(player, 110, kGetTextExtent, false, &method.value)) return false;
  return object->SetPropertyByName("getTextExtent", &method.value, 0, 0, false) != nullptr;
}

// Takes over the record in every case: it ends up owned by the object or is deleted here, so
// callers must not use it after false.
bool NewTextFormatObject(CorePlayer* player, TextFormatData* data, AsValue* out) {
  Allocator* cells = player->ScriptAllocator();
  AsObject* object = out->NewObject(player, false);
  if (!object) {
    TextFormatData::Delete(data);
    return false;
  }
  player->SetObjectClass(object, "TextFormat", false);
  InstallTextFormatMembers(player, object);
  if (!object->SetNativeData(reinterpret_cast<uintptr_t>(data)) || !object->SetNativeFinalizer(&FreeRecord)) {
    object->SetNativeData(0);
    TextFormatData::Delete(data);
    // The half-made object is dropped from the result, so a script sees undefined rather than a
    // format without a record.
    out->SetUndefined(cells);
    return false;
  }
  object->set_kind(AsObject::kKindTextFormat);
  return true;
}

void TextFormatProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  // Handled before the record is fetched, since a new object has none yet.
  if (call->index == kFormatConstruct) {
    ConstructFormat(c);
    return;
  }
  TextFormatData* d = TextFormatDataOf(c.player->ObjectOfValue(&call->self));
  // A receiver without a record, such as an object of another class, gets no answer.
  if (!d) return;
  if (call->index == kGetTextExtent) {
    GetTextExtent(c, d);
    return;
  }
  if (call->index < kFontGet || call->index > kUseDefaultColorSet) return;
  // Getters are the odd indices below 35 and 36; setters the one after.
  const bool getter = call->index == kUseDefaultColorGet ||
                      (call->index < kGetTextExtent && (call->index & 1) == 1);
  // Brings both directions to the getter index: 12 writes bold and becomes 11, 37 becomes 36.
  const int32_t property = getter ? call->index : call->index - 1;
  if (getter) {
    GetProperty(c, d, property);
  } else if (c.argc() >= 1) {
    // Writes from scripts use the clamping rule, unlike those of the constructor.
    SetProperty(c, d, property, c.Arg(0), true);
  }
}
