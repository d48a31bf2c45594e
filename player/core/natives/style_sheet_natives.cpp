// Table 113: TextField.StyleSheet's natives. The class-library script keeps
// the parsed rules and turns them into TextFormat objects; here are the
// constructor mark, update and the readers of CSS text, font-family lists
// and colours. Every reader works on counted text and never looks past it.
#include "player/core/natives/style_sheet_natives.h"

#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/native_args.h"
#include "player/display/character_instance.h"
#include "player/runtime/port_services.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"

namespace {

// Turns CSS text into plain script objects, reads single font lists and colours, and refreshes the
// text fields that use a given sheet. A native call enters at StyleSheetProc, which deals with the
// constructor itself and hands the rest to StyleSheetMethods. For a whole sheet, ParseCSS moves
// one cursor through the text and calls ParseRule until the text ends. ParseRule hangs its objects
// on the shared result while it is still reading, so a failure part way makes ParseCSS drop
// everything read so far. The sheet and colour readers report failure as false, which the script
// sees as null.
enum StyleSheetMethod : int32_t {
  kConstructor = 0,
  kUpdate = 100,
  kParseCSSInternal = 101,
  kParseCSSFontFamily = 102,
  kParseColor = 103,
};

// A rule names at most this many selectors.
constexpr int kMaxSelectors = 16;
// Script strings made here follow SWF 7's rules.
constexpr int kStringVersion = 7;

bool IsCssWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length test comes first so that the n compared characters are the whole word: "sans" does
// not match "sans-serif".
bool EqualsIgnoringCase(const char* text, size_t n, const char* word) {
  return std::strlen(word) == n && StrNICmp(text, word, n) == 0;
}

// The cursor of the CSS reader over counted text.
struct CssCursor {
  const char* text;
  size_t n;
  // Stays within 0..n; ParseRule and ParseCSS share this one position, so a rule resumes exactly
  // where the last one ended.
  size_t at;

  bool AtEnd() const { return at >= n; }
  // Needs AtEnd() to be false: the text is counted, and nothing here checks the bound.
  char Peek() const { return text[at]; }

  void SkipWhite() {
    while (at < n && IsCssWhite(text[at])) ++at;
  }

  // Whitespace and comments; an open comment runs to the end.
  void SkipWhiteAndComments() {
    // Loops because whitespace and comments may alternate in any number.
    for (;;) {
      SkipWhite();
      if (at + 1 < n && text[at] == '/' && text[at + 1] == '*') {
        at += 2;
        while (at < n && !(text[at] == '*' && at + 1 < n && text[at + 1] == '/')) ++at;
        at = at < n ? at + 2 : n;
        continue;
      }
      return;
    }
  }
};

// A string value (SWF 7 rules) made from n bytes.
void MakeString(CorePlayer* player, const char* text, size_t n, AsValue* out) {
  out->SetStringBytes(player->ScriptAllocator(), {text, n}, kStringVersion,
                      player->PlatformCodePage());
}

// The name with every '-' removed and the character after it in upper case.
void CamelCase(const char* name, size_t n, StringBuffer* out) {
  // Example: "font-size" gives "fontSize", and a leading '-' raises the first letter. A name made
  // only of '-' gives an empty result, which ParseRule takes as no property.
  out->Clear();
  bool upper = false;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] == '-') {
      upper = true;
      continue;
    }
    out->AppendChar(static_cast<uint8_t>(upper ? UpperAscii(name[i]) : name[i]));
    upper = false;
  }
}

// The selector objects of one rule, each held until the rule ends (a
// selector named twice replaces its earlier object in the result).
struct SelectorList {
  explicit SelectorList(Allocator* cells) : cells_(cells) {
    for (AsValue& v : held) v = AsValue::Undefined();
  }
  ~SelectorList() {
    for (int i = 0; i < count; ++i) held[i].Release(cells_);
  }
  // Not copyable: two lists with the same values would release each of them twice.
  SelectorList(const SelectorList&) = delete;
  SelectorList& operator=(const SelectorList&) = delete;

  AsValue held[kMaxSelectors];
  // Only the first count entries hold objects and are released.
  int count = 0;

 private:
  Allocator* cells_;
};

// One rule from the cursor; false for malformed text or without memory.
bool ParseRule(CorePlayer* player, CssCursor* css, AsObject* result, int swf_version) {
  Allocator* cells = player->ScriptAllocator();
  SelectorList selectors(cells);
  StringBuffer name(player->HeapAllocator(), 5);
  // The selector list, up to '{'. Only a comma may part two names, so "a b {" fails at the 'b'.
  // Empty entries are let through: "a,,b {" names two selectors.
  for (;;) {
    css->SkipWhiteAndComments();
    if (css->AtEnd()) return false;
    const size_t start = css->at;
    while (!css->AtEnd() && !IsCssWhite(css->Peek()) && css->Peek() != '{' && css->Peek() != ',') {
      ++css->at;
    }
    if (css->at > start) {
      if (selectors.count == kMaxSelectors) return false;
      name.AssignN(css->text + start, css->at - start);
      // A shorter length means the buffer could not take the whole name; going on would store the
      // rule under a cut name.
      if (name.length() != css->at - start) return false;
      AsValue* object = &selectors.held[selectors.count];
      AsObject* made = object->NewObject(player, false);
      if (!made) return false;
      player->SetObjectClass(made, "Object", false);
      // Counted only once the object exists, and before it is stored, so the destructor releases
      // it even if the next step fails.
      ++selectors.count;
      if (!result->SetPropertyByName(name.c_str(), object, 0, 0, false)) return false;
    }
    css->SkipWhiteAndComments();
    if (css->AtEnd()) return false;
    const char c = css->text[css->at++];
    if (c == '{') break;
    if (c != ',') return false;
  }
  StringBuffer property(player->HeapAllocator(), 5);
  for (;;) {
    if (swf_version > 7) {
      css->SkipWhiteAndComments();
    } else {
      css->SkipWhite();
    }
    if (css->AtEnd()) return false;
    if (css->Peek() == '}') {
      ++css->at;
      return true;
    }
    const size_t name_start = css->at;
    while (!css->AtEnd() && !IsCssWhite(css->Peek()) && css->Peek() != ':') ++css->at;
    const size_t name_end = css->at;
    css->SkipWhiteAndComments();
    if (css->AtEnd() || css->Peek() != ':') return false;
    ++css->at;
    css->SkipWhiteAndComments();
    const size_t value_start = css->at;
    // A line break ends a value just as ';' does, and '}' ends the rule with it. Blanks before the
    // terminator stay in the value.
    while (!css->AtEnd() && css->Peek() != ';' && css->Peek() != '\r' && css->Peek() != '\n' &&
           css->Peek() != '}') {
      ++css->at;
    }
    // A value must have a terminator, so "a{b:c" fails. This check also makes the read of the
    // terminator below stay inside the text.
    if (css->AtEnd()) return false;
    CamelCase(css->text + name_start, name_end - name_start, &property);
    if (property.length()) {
      AsValue value = AsValue::Undefined();
      MakeString(player, css->text + value_start, css->at - value_start, &value);
      bool stored = true;
      // Each selector of the rule gets the property: "a, b {color:red}" sets color on both
      // objects.
      for (int i = 0; i < selectors.count && stored; ++i) {
        AsObject* selector = selectors.held[i].GetObject();
        stored = selector && selector->SetPropertyByName(property.c_str(), &value, 0, 0, false);
      }
      value.Release(cells);
      if (!stored) return false;
    }
    // Consumes the terminator; after ';' or a line break the loop looks for the next property.
    if (css->text[css->at++] == '}') return true;
  }
}

void ReturnText(const NativeArgs& c, const StringBuffer& text) {
  MakeString(c.player, text.c_str(), text.length(), &c.call->result);
}

void StyleSheetMethods(const NativeArgs& c) {
  AsNativeCall* call = c.call;
  // Handled before the argument check, since update works on the this value and takes no argument.
  if (call->index == kUpdate) {
    UpdateStyleSheetFields(c.player, c.player->ObjectOfValue(&call->self));
    return;
  }
  if (!c.Given(0)) {
    call->result.SetNull(c.cells);
    return;
  }
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!text.get()) {
    call->result.SetNull(c.cells);
    return;
  }
  // The length stops at the first zero byte, so the readers see the text only up to there.
  const size_t n = std::strlen(text.get());
  switch (call->index) {
    case kParseCSSInternal: {
      if (!ParseCSS(c.player, text.get(), n, c.player->GetActiveSwfVersion(), &call->result)) {
        call->result.SetNull(c.cells);
      }
      return;
    }
    case kParseCSSFontFamily: {
      StringBuffer families(c.player->HeapAllocator(), 5);
      ParseCSSFontFamily(text.get(), n, &families);
      ReturnText(c, families);
      return;
    }
    case kParseColor: {
      int32_t colour = 0;
      if (ParseCSSColour(text.get(), n, &colour)) {
        call->result.SetInt(c.cells, colour);
      } else {
        call->result.SetNull(c.cells);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

bool ParseCSS(CorePlayer* player, const char* text, size_t n, int swf_version, AsValue* out) {
  if (!player || !text || !out) return false;
  // A sheet of many short rules makes many objects: the parse keeps within
  // the heap's room, and fails past it as without memory.
  OutsideParse room(player);
  Allocator* cells = player->ScriptAllocator();
  // The result is built in a local value, so out is touched only when the whole sheet has been
  // read.
  AsValue holder = AsValue::Undefined();
  AsObject* result = holder.NewObject(player, false);
  if (!result) return false;
  player->SetObjectClass(result, "Object", false);
  CssCursor css{text, n, 0};
  for (;;) {
    css.SkipWhiteAndComments();
    // Text that is empty or holds only blanks and comments succeeds with an empty object.
    if (css.AtEnd()) break;
    // Asked before each rule, not once, because the rules already read have used up room.
    const bool has_room = room.HasRoom();
    if (!has_room) PortLog(kLogError, "ParseCSS() stops: the heap is down to its reserve\n");
    if (!has_room || !ParseRule(player, &css, result, swf_version)) {
      holder.Release(cells);
      return false;
    }
  }
  out->Move(cells, &holder);
  return true;
}

void ParseCSSFontFamily(const char* text, size_t n, StringBuffer* out) {
  // Example: "\"Times New Roman\", serif" gives "Times New Roman,_serif".
  out->Clear();
  size_t at = 0;
  bool first = true;
  while (at < n) {
    while (at < n && IsCssWhite(text[at])) ++at;
    if (at >= n) break;
    size_t start = at, end = at;
    if (text[at] == '"') {
      start = ++at;
      while (at < n && text[at] != '"') ++at;
      if (at >= n) break;  // an open quote drops the item
      end = at++;
      while (at < n && IsCssWhite(text[at])) ++at;
      // Leaving here also drops the quoted item just read, as it has not been appended yet.
      if (at < n && text[at] != ',') break;  // anything else ends the list
    } else {
      while (at < n && text[at] != ',') ++at;
      end = at;
    }
    if (at < n) ++at;  // the comma
    // An empty item adds neither a name nor a comma, so "a,,b" gives "a,b".
    if (end == start) continue;
    const char* item = text + start;
    size_t length = end - start;
    if (EqualsIgnoringCase(item, length, "sans-serif")) {
      item = "_sans";
    } else if (EqualsIgnoringCase(item, length, "serif")) {
      item = "_serif";
    } else if (EqualsIgnoringCase(item, length, "mono")) {
      item = "_typewriter";
    } else {
      // Null marks a name that is not generic; it is copied below as written.
      item = nullptr;
    }
    if (!first) out->AppendChar(',');
    first = false;
    if (item) {
      out->Append(item);
    } else {
      out->AppendN(text + start, length);
    }
  }
}

bool ParseCSSColour(const char* text, size_t n, int32_t* out) {
  // Only '#' and six hex digits are taken; "#FFF" and colour names fail.
  if (!text || n != 7 || text[0] != '#') return false;
  int32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    const int digit = HexValue(static_cast<uint8_t>(text[i]));
    if (digit < 0) return false;
    // Six digits fill 24 bits, so the value cannot become negative: "#FF8000" gives 16744448.
    value = value << 4 | digit;
  }
  *out = value;
  return true;
}

void UpdateStyleSheetFields(CorePlayer* player, AsObject* sheet) {
  if (!player || !sheet) return;
  CharacterInstance* root = player->display_list()->root();
  // Children before their parent.
  CharacterInstance* i = root;
  while (i->first_child) i = i->first_child;
  // From a leaf the walk goes to the deepest first child of the next sibling, or up to the parent
  // when there is none. It ends on reaching the root, which is not itself tested.
  while (i && i != root) {
    if (EditText* field = EditText::Of(i)) {
      // Compares object identity, so a field with another sheet of equal content is left alone.
      if (field->HasStyleSheet() && field->style_sheet.GetObject() == sheet) {
        field->ReapplyStyleSheet();
        i->Invalidate();
      }
    }
    if (i->next_sibling) {
      i = i->next_sibling;
      while (i->first_child) i = i->first_child;
    } else {
      i = i->parent;
    }
  }
}

void StyleSheetProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  if (call->index == kConstructor) {
    AsObject* self = c.player->ObjectOfValue(&call->self);
    // Marks the object only for a call with new, and not when it belongs to a timeline; a plain
    // function call changes nothing.
    if (call->constructing && self && !self->GetTimeline()) self->set_kind(AsObject::kKindStyleSheet);
    return;
  }
  StyleSheetMethods(c);
}
