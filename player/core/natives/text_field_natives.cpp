// Table 104: the TextField class. A TextField object is the script object
// (kind 2) of a placed edit-text instance; every accessor and method works
// on the instance's EditText and asks for a redraw after a change. A call
// on anything else, or on a field that is gone, does nothing.
#include <strings.h>

#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/native_args.h"
#include "player/core/natives/script_fields.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/fixed_point.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"
#include "player/text/edit_text.h"
#include "player/text/text_format_data.h"

namespace {

// Script calls on text fields arrive at TextFieldProc, which splits them by index into calls that
// need no field, property reads and writes, and methods. FindField must succeed before Get, Set or
// a method may touch the instance and its EditText, since it is what fills those two pointers in
// FieldCall. A property is known throughout by its getter index, so a write is turned back into
// that index before Set sees it. Set and the formatting methods change the EditText, and
// TextFieldProc then invalidates the instance. CreateTextField is the other way in: its receiver
// is the parent clip, and it places and sizes a new field there.
enum TextFieldIndex : int32_t {
  kConstruct = 0,
  // A getter has an odd index and its setter is the next even one: 1 reads scroll and 2 writes it.
  // TextFieldProc decides by parity, so a new property needs an odd number here and the number
  // after it left free.
  kScroll = 1,
  kMaxScroll = 3,
  kBorderColor = 5,
  kBackgroundColor = 7,
  kTextColor = 9,
  kTabIndex = 11,
  kAutoSize = 13,
  kText = 15,
  kType = 17,
  kHtmlText = 19,
  kVariable = 21,
  kHScroll = 23,
  kMaxHScroll = 25,
  kMaxChars = 27,
  kEmbedFonts = 29,
  kHtml = 31,
  kBorder = 33,
  kBackground = 35,
  kWordWrap = 37,
  kPassword = 39,
  kMultiline = 41,
  kSelectable = 43,
  kLength = 45,
  kBottomScroll = 47,
  kTextWidth = 49,
  kTextHeight = 51,
  kRestrict = 53,
  kCondenseWhite = 55,
  kMouseWheelEnabled = 57,
  kStyleSheet = 59,
  // The setter of styleSheet, 59 + 1, and so the upper end of the accessor range that
  // TextFieldProc tests.
  kLastAccessor = 60,
  kGetTextFormat = 101,
  kSetTextFormat = 102,
  kRemoveTextField = 103,
  kGetNewTextFormat = 104,
  kSetNewTextFormat = 105,
  kGetDepth = 106,
  kReplaceText = 107,
  // This index and the next are answered before FindField runs, because their receiver need not be
  // a text field.
  kCreateTextField = 200,
  kFontList = 201,
};

// Highest depth, counted as scripts see it after kScriptDepthOffset is taken off, at which
// RemoveTextField still removes a field.
constexpr int64_t kMaxScriptFieldDepth = 0xFFFFF;
// From this version createTextField returns the new field; below it the result is left untouched.
constexpr int kReturnsFieldVersion = 8;
constexpr int kOwnMovieVersion = 7;

// The position in this list is the number held in EditText's autosize, for reading in Get and for
// writing in AutoSizeOf, so the order must not change.
const char* const kAutoSizeNames[] = {"none", "left", "center", "right"};

// Carries one call through the helpers. The instance and field pointers stay null until FindField
// fills them, so Construct, which runs before that, must not use them.
struct FieldCall {
  NativeArgs args;
  CharacterInstance* instance;
  EditText* field;

  explicit FieldCall(AsNativeCall* call) : args(call), instance(nullptr), field(nullptr) {}
  CorePlayer* player() const { return args.player; }
  Allocator* cells() const { return args.cells; }
  AsValue& result() const { return args.call->result; }
  int argc() const { return args.argc(); }
  const AsValue* Arg(int i) const { return args.Arg(i); }
  int32_t Int(int i) const { return player()->ValueToInt(Arg(i)); }
  bool Bool(int i) const { return player()->ValueToBoolean(Arg(i)); }
  void SetText(const char* text) const {
    result().SetCString(cells(), text ? text : "", player()->GetActiveSwfVersion(),
                        player()->PlatformCodePage());
  }
};

bool IsUnset(const AsValue* v) {
  const int type = v->GetType();
  return type == AsValue::kTypeUndefined || type == AsValue::kTypeNull;
}

// 0xAABBGGRR to 0xRRGGBB.
int32_t ScriptColour(uint32_t colour) {
  // The red and blue bytes change places, green stays and the top byte is dropped: 0xFF332211
  // becomes 0x112233.
  return static_cast<int32_t>((colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF));
}

// The field behind the receiver, or false.
bool FindField(FieldCall* c) {
  AsObject* self = c->player()->ObjectOfValue(&c->args.call->self);
  // The kind is set by Construct, so an object whose constructor has not run is refused here.
  if (!self || self->kind() != AsObject::kKindTextField) return false;
  Timeline* timeline = self->GetTimeline();
  CharacterInstance* instance = timeline ? timeline->own_instance : nullptr;
  // The script object can outlive its placed instance; the timeline, the instance and its text
  // field are each tested before use.
  if (!instance || !instance->text_field) return false;
  c->instance = instance;
  c->field = EditText::Of(instance);
  // A bound field shows its variable's latest value first.
  if (*c->field->variable_path()) c->player()->FlushChangedVariables();
  return true;
}

// Turns the receiver into a text field object: accessors first, then the kind that FindField asks
// for, then the listener array.
void Construct(const FieldCall& c) {
  AsObject* self = c.player()->ObjectOfValue(&c.args.call->self);
  if (!self) return;
  AsObject* proto = self->GetPrototype(c.player()->GetActiveSwfVersion());
  // The flag is looked up on the prototype, and the accessors are added only while it is not set
  // there.
  if (proto && !proto->HasFlag(AsObject::kFlagNativeAccessors)) {
    // Names are separated by zero bytes and the list ends at an empty name. They must stand in
    // enum order, since only the first index is given: scroll is 1, maxscroll 3, and so on to type
    // at 17.
    self->AddNativeAccessors(
        "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0text\0"
        "type\0",
        &TextFieldProc, kScroll, false);
    self->AddNativeAccessors("htmlText\0", &TextFieldProc, kHtmlText, false);
    self->AddNativeAccessors("variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0",
                             &TextFieldProc, kVariable, false);
    self->AddNativeAccessors("html\0", &TextFieldProc, kHtml, false);
    self->AddNativeAccessors("restrict\0", &TextFieldProc, kRestrict, false);
    self->AddNativeAccessors("condenseWhite\0mouseWheelEnabled\0", &TextFieldProc,
                             kCondenseWhite, false);
    self->AddNativeAccessors("styleSheet\0", &TextFieldProc, kStyleSheet, false);
    // This list runs from border at 33 to textHeight at 51. It is the last one added and the one
    // call here that passes true.
    self->AddNativeAccessors(
        "border\0background\0wordWrap\0password\0multiline\0selectable\0length\0bottomScroll\0"
        "textWidth\0textHeight\0",
        &TextFieldProc, kBorder, true);
  }
  // Set before the array is made, so the object works as a field even if there is no memory for
  // its listeners.
  self->set_kind(AsObject::kKindTextField);
  ScopedValue listeners(c.cells());
  AsObject* array = listeners.value.NewArray(c.player());
  if (!array) return;
  AsValue me = AsValue::Undefined();
  me.Copy(c.cells(), &c.args.call->self);
  // The field is the first entry of its own listener list.
  array->ArrayPush(&me, 0, true);
  self->SetPropertyByName("_listeners", &listeners.value, 0, kPropDontEnum | kPropDontDelete,
                          false);
}

void SetFlag(EditText* f, uint32_t flag, bool on) {
  if (on) {
    f->flags |= flag;
  } else {
    f->flags &= ~flag;
  }
}

// Maps a getter index to the EditText flag with the same sense, or 0 when there is none.
// Selectable is left out because its flag means the opposite, so Get and Set handle it with a
// negation.
uint32_t FlagOf(int32_t getter) {
  switch (getter) {
    case kEmbedFonts: return kEditUseOutlines;
    case kHtml: return kEditHtml;
    case kBorder: return kEditBorder;
    case kBackground: return kEditBackground;
    case kWordWrap: return kEditWordWrap;
    case kPassword: return kEditPassword;
    case kMultiline: return kEditMultiline;
    default: return 0;
  }
}

void Get(FieldCall& c, int32_t getter) {
  EditText* f = c.field;
  AsValue& out = c.result();
  Allocator* cells = c.cells();
  // Plain flag properties are finished here, so the switch below holds just those that need their
  // own conversion.
  if (uint32_t flag = FlagOf(getter)) {
    out.SetBoolean(cells, (f->flags & flag) != 0);
    return;
  }
  switch (getter) {
    // Scroll positions count from 0 in the field and from 1 in scripts; Set takes the 1 off again.
    case kScroll: out.SetInt(cells, f->scroll + 1); break;
    case kMaxScroll: out.SetInt(cells, f->GetMaxScroll() + 1); break;
    case kBorderColor: out.SetInt(cells, ScriptColour(f->border_colour)); break;
    case kBackgroundColor: out.SetInt(cells, ScriptColour(f->background_colour)); break;
    case kTextColor: out.SetInt(cells, ScriptColour(f->default_format.colour)); break;
    case kTabIndex:
      // -1 stands for no tab index, and the result is then left as it was.
      if (c.instance->tab_index != -1) out.SetInt(cells, c.instance->tab_index);
      break;
    // A stored number outside 0 to 3 reads as "none" instead of indexing past the names.
    case kAutoSize: c.SetText(kAutoSizeNames[f->autosize >= 0 && f->autosize <= 3 ? f->autosize : 0]); break;
    case kText:
    case kHtmlText: {
      // text is the plain text whatever the html flag; htmlText of an HTML
      // field is the writer's text.
      char* text = getter == kText ? f->GetPlainText(0, f->text_length(), "\r")
                   : (f->flags & kEditHtml) ? f->GetHtmlText(0, f->text_length())
                                            : f->GetText();
      c.SetText(text);
      // The text belongs to the field's allocator and is freed here, once the result has been made
      // from it.
      if (text) f->allocator()->Free(text);
      break;
    }
    case kType: c.SetText((f->flags & kEditReadOnly) ? "dynamic" : "input"); break;
    case kVariable:
      if (f->variable_name && *f->variable_name) {
        c.SetText(f->variable_name);
      } else {
        out.SetNull(cells);
      }
      break;
    case kHScroll: out.SetInt(cells, f->hscroll); break;
    case kMaxHScroll: out.SetInt(cells, f->GetMaxHScroll()); break;
    case kMaxChars:
      // 0 means no limit and reads as null; Set stores 0 for undefined or null in turn.
      if (f->max_chars == 0) {
        out.SetNull(cells);
      } else {
        out.SetInt(cells, f->max_chars);
      }
      break;
    case kSelectable: out.SetBoolean(cells, !(f->flags & kEditNoSelect)); break;
    case kLength: out.SetInt(cells, f->text_length()); break;
    case kBottomScroll: {
      const int32_t visible = f->VisibleLineCount();
      out.SetInt(cells, f->scroll + (visible > 1 ? visible : 1));
      break;
    }
    case kTextWidth:
    case kTextHeight: {
      // The transform is brought up to date before layout units are turned into pixels; the last
      // argument is 0 for a width and 1 for a height.
      f->UpdateTransform();
      const bool width = getter == kTextWidth;
      out.SetInt(cells, LayoutToPixels(f, width ? f->TextWidth() : f->TextHeight(), width ? 0 : 1));
      break;
    }
    case kRestrict:
      if (const char* r = f->restrict_text()) {
        c.SetText(r);
      } else {
        out.SetNull(cells);
      }
      break;
    case kCondenseWhite: out.SetBoolean(cells, f->condense_white); break;
    case kMouseWheelEnabled: out.SetBoolean(cells, f->mouse_wheel_enabled); break;
    case kStyleSheet: f->GetStyleSheet(&out); break;
    default: break;
  }
}

// True means "left" and false "none". Other values are compared as text without regard to case,
// and a word that matches no name gives 0, which is why the loop can start at 1.
int32_t AutoSizeOf(FieldCall& c) {
  const AsValue* v = c.Arg(0);
  if (v->GetType() == AsValue::kTypeBoolean) return v->GetBoolean() ? 1 : 0;
  ScopedText text(c.player(), c.player()->ValueToString(v));
  for (int32_t i = 1; i <= 3; ++i) {
    if (text.get() && strcasecmp(text.get(), kAutoSizeNames[i]) == 0) return i;
  }
  return 0;
}

// Takes the getter index, not the setter's. TextFieldProc makes sure there is an argument 0 and
// invalidates the instance afterwards.
void Set(FieldCall& c, int32_t getter) {
  EditText* f = c.field;
  const AsValue* v = c.Arg(0);
  if (uint32_t flag = FlagOf(getter)) {
    const bool on = c.Bool(0);
    // Compared before SetFlag overwrites the old state, so that writing the same value again costs
    // no new layout.
    const bool changed = ((f->flags & flag) != 0) != on;
    SetFlag(f, flag, on);
    if (changed && getter == kWordWrap) f->Relayout(0);
    if (changed && getter == kEmbedFonts) {
      // Switching between outlines and device text changes the glyph sizes: the renderer view is
      // updated and old measurements dropped before the lines are laid out again.
      f->UpdateRendererView();
      f->InvalidateMeasurements();
      f->Relayout(0);
    }
    // A password field measures the stars it draws: the lines, the
    // autoSize box and the scroll limits follow the flag.
    if (changed && getter == kPassword) {
      f->InvalidateMeasurements();
      f->Relayout(0);
      c.instance->Invalidate();
    }
    return;
  }
  switch (getter) {
    case kScroll: f->SetScroll(c.Int(0) - 1); break;
    case kBorderColor: f->border_colour = FormatColourFromScript(static_cast<uint32_t>(c.Int(0))); break;
    case kBackgroundColor:
      f->background_colour = FormatColourFromScript(static_cast<uint32_t>(c.Int(0)));
      break;
    case kTextColor: f->SetTextColor(FormatColourFromScript(static_cast<uint32_t>(c.Int(0)))); break;
    // Undefined and null take the index away by storing -1, which Get does not report.
    case kTabIndex: c.instance->SetTabIndex(IsUnset(v) ? -1 : c.Int(0)); break;
    case kAutoSize: f->SetAutoSize(AutoSizeOf(c)); break;
    case kText:
    case kHtmlText: {
      ScopedText text(c.player(), c.player()->ValueToString(v));
      if (!text.get()) break;
      // Writing text stores it as plain text even in an HTML field and copies it to the bound
      // variable. Writing htmlText is read as HTML only while the html flag is set, and makes no
      // such copy here.
      if (getter == kText) {
        f->SetText(text.get(), false);
        f->CopyTextToVariable();
      } else {
        f->SetText(text.get(), (f->flags & kEditHtml) != 0);
      }
      break;
    }
    case kType: {
      ScopedText text(c.player(), c.player()->ValueToString(v));
      // The two words are matched without regard to case; any other word leaves the type as it is.
      if (text.get() && strcasecmp(text.get(), "dynamic") == 0) f->flags |= kEditReadOnly;
      if (text.get() && strcasecmp(text.get(), "input") == 0) f->flags &= ~kEditReadOnly;
      break;
    }
    case kVariable: {
      if (IsUnset(v)) {
        f->SetVariableName("");
        break;
      }
      ScopedText text(c.player(), c.player()->ValueToString(v));
      if (text.get()) f->SetVariableName(text.get());
      break;
    }
    case kHScroll:
      f->flags |= kEditHScrollSet;
      f->SetHScroll(c.Int(0));
      break;
    case kMaxChars: f->max_chars = IsUnset(v) ? 0 : c.Int(0); break;
    case kSelectable: SetFlag(f, kEditNoSelect, !c.Bool(0)); break;
    case kRestrict: {
      // Tested before the conversion to text, so that undefined and null lift the restriction
      // rather than being taken as a list of characters.
      if (IsUnset(v)) {
        f->SetRestrict(nullptr);
        break;
      }
      ScopedText text(c.player(), c.player()->ValueToString(v));
      if (text.get()) f->SetRestrict(text.get());
      break;
    }
    case kCondenseWhite: f->condense_white = c.Bool(0); break;
    case kMouseWheelEnabled: f->mouse_wheel_enabled = c.Bool(0); break;
    case kStyleSheet: f->SetStyleSheet(v); break;
    default: break;  // read-only properties
  }
}

// ---- Methods ----

void GetTextFormat(FieldCall& c, bool defaults) {
  // The record is filled either from the field's defaults, for getNewTextFormat, or from a range
  // of its text.
  TextFormatData* data = TextFormatData::New(c.cells());
  if (!data) return;
  if (defaults) {
    data->FromField(c.field);
  } else {
    // Without arguments the whole text is read, one argument picks a single character, and two
    // give a begin and an end. The positions have 64 bits so that begin + 1 cannot overflow.
    int64_t begin = 0, end = c.field->text_length();
    if (c.argc() >= 1) {
      begin = c.Int(0);
      end = c.argc() >= 2 ? int64_t{c.Int(1)} : begin + 1;
    }
    // Brings the positions back to 32 bits: a begin of 2147483647 gives an end of 2147483648,
    // which becomes 2147483647.
    auto clamp = [](int64_t p) { return static_cast<int32_t>(p < INT32_MIN ? INT32_MIN : p > INT32_MAX ? INT32_MAX : p); };
    data->MergeRange(c.field, clamp(begin), clamp(end));
  }
  // The record passes to the new object; NewTextFormatObject deletes it itself on failure, so it
  // must not be freed here.
  NewTextFormatObject(c.player(), data, &c.result());
}

void SetTextFormat(FieldCall& c, bool defaults) {
  // A field with a style sheet takes no formats from scripts.
  if (c.argc() < 1 || c.field->HasStyleSheet()) return;
  // The format is the last of up to three arguments: index 0, 1 or 2 for one, two or three and
  // more.
  const int format_arg = c.argc() >= 3 ? 2 : c.argc() - 1;
  AsValue format_value = AsValue::Undefined();
  // The record belongs to the format object, so this copy holds on to that object until the format
  // has been applied, and is released after the last use of data.
  format_value.Copy(c.cells(), c.Arg(format_arg));
  TextFormatData* data = TextFormatDataOf(c.player()->ObjectOfValue(&format_value));
  if (data) {
    if (defaults) {
      data->ApplyToFieldDefaults(c.field);
    } else {
      int64_t begin = 0, end = c.field->text_length();
      if (c.argc() >= 2) {
        begin = c.Int(0);
        end = c.argc() >= 3 ? int64_t{c.Int(1)} : begin + 1;
      }
      // Only begin + 1 can go past 32 bits, so the upper end is the one bound to check.
      if (end > INT32_MAX) end = INT32_MAX;
      data->ApplyToRange(c.field, static_cast<int32_t>(begin), static_cast<int32_t>(end));
    }
  }
  format_value.Release(c.cells());
}

void RemoveTextField(FieldCall& c) {
  CharacterInstance* instance = c.instance;
  // The offset is taken off to get the depth as scripts count it. A field outside 0 to
  // kMaxScriptFieldDepth is left in place.
  const int64_t script_depth = int64_t{instance->depth} - kScriptDepthOffset;
  if (script_depth < 0 || script_depth > kMaxScriptFieldDepth) return;
  if (instance->parent && instance->display_list) {
    instance->display_list->RemoveObject(instance->parent, instance->depth);
  }
}

void ReplaceText(FieldCall& c) {
  EditText* f = c.field;
  if (c.argc() < 3 || f->HasStyleSheet()) return;
  const int32_t begin = c.Int(0);
  const int32_t end = c.Int(1);
  // Negative or reversed positions do nothing; equal ones are allowed and insert without
  // replacing.
  if (begin < 0 || begin > end) return;
  ScopedText text(c.player(), c.player()->ValueToString(c.Arg(2)));
  if (!text.get()) return;
  // Kept because the range to be replaced is made the selection for the edit; the user's selection
  // is put back at the end, lower position first.
  const int32_t kept_begin = f->selection_begin();
  const int32_t kept_end = f->selection_end();
  f->SetSelection(begin, end, true);
  if (f->plain_text) {
    f->ReplaceText(begin, end, text.get());
  } else {
    f->InsertText(text.get(), std::strlen(text.get()), false);
  }
  const int32_t low = kept_begin < kept_end ? kept_begin : kept_end;
  const int32_t high = kept_begin < kept_end ? kept_end : kept_begin;
  f->SetSelection(low, high, true);
}

// Twips of a script value in pixels, kept to 32 bits.
int32_t PixelsToTwips(CorePlayer* player, const AsValue* value) {
  // A pixel is twenty twips, so 12.5 pixels become 250. The multiplication comes before the cut to
  // a whole number, which keeps the fraction of a pixel.
  FixedNumber twips;
  FixedNumber::TimesTwenty(twips, player->ValueToNumber(value));
  const int64_t n = twips.ToInt();
  return static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

// Arguments are name, depth, x, y, width and height, and fewer than six do nothing. It takes the
// plain arguments, not a FieldCall, because the receiver is the clip that will hold the field.
void CreateTextField(const NativeArgs& c) {
  if (c.argc() < 6) return;
  Timeline* parent = c.player->ObjectOfValue(&c.call->self)
                         ? c.player->ObjectOfValue(&c.call->self)->GetTimeline()
                         : nullptr;
  CharacterInstance* parent_instance = parent ? parent->own_instance : nullptr;
  if (!parent_instance || !parent_instance->display_list) return;
  const int64_t depth = c.IntArg(1) + kScriptDepthOffset;
  // Checked in 64 bits before the depth is narrowed for PlaceScriptField.
  if (depth < 0 || depth > kMaxScriptPlacementDepth) return;
  ScopedText name(c.player, c.player->ValueToString(c.Arg(0)));
  if (!name.get()) return;
  const int version = c.player->GetActiveSwfVersion();
  // From version 7 the field's character comes from the parent's own movie, before that from the
  // movie at level zero.
  Movie* movie = version >= kOwnMovieVersion ? parent->root_movie : c.player->movies().level_zero();
  CharacterEntry* character = ScriptTextFieldCharacter(movie);
  CharacterInstance* placed = PlaceScriptField(parent_instance, character, name.get(), static_cast<int32_t>(depth));
  if (!placed) return;
  EditText* f = EditText::Of(placed);
  // A new field starts as "dynamic", which is how Get reports this flag.
  f->flags |= kEditReadOnly;
  const int32_t width = PixelsToTwips(c.player, c.Arg(4));
  const int32_t height = PixelsToTwips(c.player, c.Arg(5));
  f->bounds = IntRect{0, width, 0, height};
  // Both rectangles and the two sizes have to agree before Relayout uses them.
  f->text_rect = f->bounds;
  f->text_width = width;
  f->text_height = height;
  f->Relayout(0);
  placed->NoteMoveTo(PixelsToTwips(c.player, c.Arg(2)), PixelsToTwips(c.player, c.Arg(3)));
  // Starts from the matrix the instance has and replaces just the translation.
  FixedMatrix m = placed->matrix;
  m.tx = PixelsToTwips(c.player, c.Arg(2));
  m.ty = PixelsToTwips(c.player, c.Arg(3));
  placed->SetMatrix(m);
  placed->flags |= CharacterInstance::kScriptControlled;
  placed->Invalidate();
  if (version >= kReturnsFieldVersion && placed->timeline) {
    c.call->result.SetClip(c.cells, placed->timeline);
  }
}

}  // namespace

void TextFieldProc(AsNativeCall* call) {
  if (!call || !call->player || !MayActOnSelf(call)) return;
  FieldCall c(call);
  switch (call->index) {
    case kConstruct:
      Construct(c);
      return;
    case kCreateTextField:
      CreateTextField(c.args);
      return;
    case kFontList:
      call->result.NewArray(call->player);
      return;
    default:
      break;
  }
  if (!FindField(&c)) return;
  const int32_t index = call->index;
  if (index >= kScroll && index <= kLastAccessor) {
    // Index 15 reads text; 16 is even, so it writes and reaches Set as 15. A setter called without
    // an argument does nothing.
    const bool getter = (index & 1) == 1;
    if (getter) {
      Get(c, index);
    } else if (c.argc() >= 1) {
      Set(c, index - 1);
      c.instance->Invalidate();
    }
    return;
  }
  switch (index) {
    case kGetTextFormat:
    case kGetNewTextFormat:
      GetTextFormat(c, index == kGetNewTextFormat);
      return;
    case kSetTextFormat:
    case kSetNewTextFormat:
      SetTextFormat(c, index == kSetNewTextFormat);
      // Methods that change what is shown leave the switch and reach the Invalidate below; those
      // that only read return at once.
      break;
    case kRemoveTextField:
      RemoveTextField(c);
      // Returns without Invalidate, because the instance may be gone after its removal.
      return;
    case kGetDepth:
      // The reverse of CreateTextField, which adds the offset to the script's depth.
      call->result.SetInt(c.cells(), static_cast<int32_t>(int64_t{c.instance->depth} - kScriptDepthOffset));
      return;
    case kReplaceText:
      ReplaceText(c);
      break;
    default:
      return;
  }
  c.instance->Invalidate();
}
