// The HTML reader of text fields: tags of htmlText (p, br, li, font, b, i,
// u, a, textformat, span, img, tab, sbr and styled tags of a style sheet)
// become the run and paragraph formats of the cells inserted for the text
// between them.
//
// The field's default formats are the current formats while reading; each
// element saves them when it opens and gives them back when it closes. The
// saved formats live in a heap list, never on the native stack, so any depth
// of elements costs memory, not stack; a push that finds no memory ends the
// reading as malformed text does. Elements left open leak their formats
// into the defaults, which then apply to text typed later.
#include <cstring>
#include <new>

#include "player/data/security_context_scope.h"
#include "player/data/xml_tokenizer.h"
#include "player/display/character_entry.h"
#include "player/display/inline_image.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"
#include "player/text/text_player.h"

namespace {

constexpr int32_t kMinSizeTwips = 20;    // 1 pixel
constexpr int32_t kMaxSizeTwips = 2540;  // 127 pixels
// The run size of an image's space: 2 pixels.
constexpr int32_t kImageSpaceSize = -40;

bool NamesEqual(const char* a, const char* b) { return a && b && StrICmp(a, b) == 0; }

int32_t SaturatedTwips(int32_t pixels) {
  const int64_t twips = static_cast<int64_t>(pixels) * 20;
  if (twips > INT32_MAX) return INT32_MAX;
  if (twips < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(twips);
}

// A font size attribute: n pixels, or +n / -n added to the current size.
// False when it holds no digit.
bool ReadFontSize(const char* text, int32_t current_pixels, int32_t* twips_out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  int sign = 0;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  int64_t value = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    value = value * 10 + (*p - '0');
    if (value > kMaxSizeTwips) value = kMaxSizeTwips;  // saturates; clamped below anyway
  }
  if (!digits) return false;
  int64_t pixels = sign ? current_pixels + sign * value : value;
  int64_t twips = pixels * 20;
  if (twips < kMinSizeTwips) twips = kMinSizeTwips;
  if (twips > kMaxSizeTwips) twips = kMaxSizeTwips;
  *twips_out = static_cast<int32_t>(twips);
  return true;
}

// The attributes of an img element into its record (sizes never below 0)
// with the link around it; false without memory for a text.
bool ReadImageAttributes(const XmlToken& token, Allocator* allocator, InlineImage* image,
                         const char* url, const char* target) {
  struct Size {
    const char* name;
    int32_t InlineImage::*field;
  };
  static const Size kSizes[] = {{"width", &InlineImage::width}, {"height", &InlineImage::height},
                                {"hspace", &InlineImage::hspace}, {"vspace", &InlineImage::vspace}};
  for (const Size& size : kSizes) {
    int32_t pixels = 0;
    if (token.GetIntAttribute(size.name, &pixels)) image->*size.field = pixels > 0 ? pixels : 0;
  }
  if (const char* align = token.GetAttribute("align")) {
    image->align = std::strcmp(align, "right") == 0 ? InlineImage::kRight : InlineImage::kLeft;
  }
  struct Text {
    const char* value;
    char* InlineImage::*field;
  };
  const Text texts[] = {{token.GetAttribute("alt"), &InlineImage::alt},
                        {token.GetAttribute("id"), &InlineImage::id},
                        {url, &InlineImage::link},
                        {target, &InlineImage::target}};
  for (const Text& text : texts) {
    if (!text.value) continue;
    image->*text.field = StrDupAlloc(allocator, text.value);
    if (!(image->*text.field)) return false;
  }
  return true;
}

class HtmlReader {
 public:
  explicit HtmlReader(EditText* field)
      : field_(field), allocator_(field->allocator()), closing_(field->allocator()) {}
  ~HtmlReader() {
    // Freed without restoring: open elements leave their formats behind.
    while (top_) {
      FormatStackEntry* next = top_->next;
      FreeEntry(top_);
      top_ = next;
    }
  }
  HtmlReader(const HtmlReader&) = delete;
  HtmlReader& operator=(const HtmlReader&) = delete;

  // Reads tokens until the end or malformed text.
  void Read(XmlTokenizer* tokenizer, ScriptPlayer* player);

 private:
  TextCharFormat& run() { return field_->default_format; }
  ParaFormat& para() { return field_->default_para; }
  int version() const { return field_->GetSwfVersion(); }
  bool Hidden() const { return top_ && top_->display == FormatStackEntry::kNone; }
  bool TopIs(const char* name) const { return top_ && NamesEqual(top_->name, name); }

  bool Push(const char* name);
  void Pop();
  void FreeEntry(FormatStackEntry* entry);
  void Insert(const uint16_t* codes, int32_t count);
  void InsertChar(uint16_t ch) { Insert(&ch, 1); }
  void InsertText(const char* text);
  bool MayBreakLine() const {
    return version() <= 6 || (field_->flags & kEditMultiline) != 0;
  }
  void ConditionalLineEnd() {
    if (!Hidden() && MayBreakLine()) InsertChar(kCharLF);
  }
  // The line end of a closed block in the closing format; the formats
  // return afterwards.
  bool BlockLineEnd(bool always);
  bool ApplyClassStyle(const XmlToken& token) {
    const char* cls = token.GetAttribute("class");
    return cls && field_->ApplyStyle(cls, false, top_);
  }
  bool Tag(const XmlToken& token);
  bool OpenFont(const XmlToken& token);
  void OpenTextFormat(const XmlToken& token);
  bool Image(const XmlToken& token);
  bool CloseCustom(const char* name);

  EditText* field_;
  Allocator* allocator_;
  FormatStackEntry* top_ = nullptr;
  TextCharFormat closing_;
  bool in_paragraph_ = false;
  bool style_applied_ = false;
  bool at_start_ = true;
};

bool HtmlReader::Push(const char* name) {
  void* block = allocator_->Alloc(sizeof(FormatStackEntry));
  if (!block) return false;
  FormatStackEntry* entry = new (block) FormatStackEntry(allocator_);
  if (name) {
    const size_t n = std::strlen(name);
    entry->name = static_cast<char*>(allocator_->Alloc(n + 1));
    if (!entry->name) {
      FreeEntry(entry);
      return false;
    }
    std::memcpy(entry->name, name, n + 1);
  }
  entry->run_format.CopyFrom(run());
  if (!entry->para_format.CopyFrom(para())) {
    FreeEntry(entry);
    return false;
  }
  entry->next = top_;
  top_ = entry;
  return true;
}

void HtmlReader::Pop() {
  FormatStackEntry* entry = top_;
  if (!entry) return;
  top_ = entry->next;
  run().CopyFrom(entry->run_format);
  para().CopyFrom(entry->para_format);
  FreeEntry(entry);
}

void HtmlReader::FreeEntry(FormatStackEntry* entry) {
  if (entry->name) allocator_->Free(entry->name);
  entry->~FormatStackEntry();
  allocator_->Free(entry);
}

void HtmlReader::Insert(const uint16_t* codes, int32_t count) {
  if (count <= 0) return;
  const int32_t run_index = field_->InternRunFormat(run());
  if (run_index < 0) return;
  field_->InsertAtCaret(codes, count, run_index, false);
}

void HtmlReader::InsertText(const char* text) {
  int32_t count = 0;
  uint16_t* codes = field_->DecodeText(text, std::strlen(text), &count);
  if (!codes) return;
  Insert(codes, count);
  allocator_->Free(codes);
}

bool HtmlReader::BlockLineEnd(bool always) {
  run().CopyFrom(closing_);
  if (!Push(nullptr)) return false;
  if (always || MayBreakLine()) InsertChar(kCharLF);
  Pop();
  in_paragraph_ = false;
  return true;
}

bool HtmlReader::OpenFont(const XmlToken& token) {
  if (!Push("font")) return false;
  if (const char* face = token.GetAttribute("face")) run().SetFontName(face, version());
  if (const char* colour = token.GetAttribute("color")) {
    if (colour[0] == '#') {
      uint32_t rgb = 0;
      int i = 1;
      for (int digit = 0; i <= 6 && (digit = HexValue(static_cast<uint8_t>(colour[i]))) >= 0; ++i) {
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
      }
      if (i == 7) run().colour = FormatColourFromScript(rgb);
    }
  }
  if (const char* size = token.GetAttribute("size")) {
    int32_t twips = 0;
    if (ReadFontSize(size, run().PixelSize(), &twips)) run().SetSize(-twips);
  }
  return true;
}

void HtmlReader::OpenTextFormat(const XmlToken& token) {
  struct Margin {
    const char* name;
    int32_t ParaFormat::*field;
  };
  static const Margin kMargins[] = {
      {"leftmargin", &ParaFormat::left_margin}, {"rightmargin", &ParaFormat::right_margin},
      {"indent", &ParaFormat::indent},          {"blockindent", &ParaFormat::block_indent},
      {"leading", &ParaFormat::leading},
  };
  for (const Margin& m : kMargins) {
    int32_t pixels = 0;
    if (token.GetIntAttribute(m.name, &pixels)) para().*m.field = SaturatedTwips(pixels);
  }
  if (const char* stops = token.GetAttribute("tabstops")) para().ParseTabStops(stops);
}

// The image's description rides in the extra text of its space's format,
// and the htmlText writer gives it back unchanged.
bool HtmlReader::Image(const XmlToken& token) {
  const char* src = token.GetAttribute("src");
  if (version() < 7 || !src) return true;
  const bool first = at_start_;
  at_start_ = false;
  // An image's place follows the lines laid out before it.
  field_->ReleaseHeldLayout();
  StringBuffer description(allocator_, 5);
  description.Append("<IMG SRC=\"");
  description.Append(src);
  static const char* const kNames[][2] = {{"width", "WIDTH"}, {"height", "HEIGHT"}, {"alt", "ALT"},
                                          {"id", "ID"},       {"align", "ALIGN"},   {"vspace", "VSPACE"},
                                          {"hspace", "HSPACE"}};
  for (const auto& name : kNames) {
    const char* value = token.GetAttribute(name[0]);
    if (!value) continue;
    description.Append("\" ");
    description.Append(name[1]);
    description.Append("=\"");
    if (std::strcmp(name[0], "align") == 0) value = std::strcmp(value, "right") == 0 ? "right" : "left";
    description.Append(value);
  }
  description.Append("\">");
  // The link of an enclosing "a" element goes with the image.
  const char* url = run().url.length() ? run().url.c_str() : nullptr;
  const char* target = run().target[0] ? run().target : nullptr;
  InlineImage* image = field_->NewImage(src, field_->selection_end());
  if (image) image->first = first;
  if (image && !ReadImageAttributes(token, allocator_, image, url, target)) {
    field_->FreeImage(image);
    image = nullptr;
  }
  if (!Push("img")) {
    field_->FreeImage(image);
    return false;
  }
  run().extra_text.Assign(description.c_str());
  run().SetSize(kImageSpaceSize);
  const int32_t length = field_->text_length();
  InsertChar(' ');
  Pop();
  // Only an image whose space went in is kept.
  if (image && field_->text_length() == length + 1) {
    field_->AppendImage(image);
  } else {
    field_->FreeImage(image);
  }
  return true;
}

bool HtmlReader::CloseCustom(const char* name) {
  if (!TopIs(name)) return true;
  switch (top_->display) {
    case FormatStackEntry::kInline: closing_.CopyFrom(run()); break;
    case FormatStackEntry::kBlock:
    case FormatStackEntry::kNone:
      if (style_applied_) {
        closing_.CopyFrom(run());
        style_applied_ = false;
      }
      if (in_paragraph_ && !BlockLineEnd(true)) return false;
      break;
    default: break;
  }
  Pop();
  return true;
}

// False ends the reading (no memory for an element).
bool HtmlReader::Tag(const XmlToken& token) {
  const char* name = token.text ? token.text : "";
  if (NamesEqual(name, "p")) {
    if (!Push("p")) return false;
    style_applied_ = field_->ApplyStyle("p", true, top_) || field_->ApplyStyle("body", true, top_);
    if (ApplyClassStyle(token)) style_applied_ = true;
    if (const char* align = token.GetAttribute("align")) {
      para().align = NamesEqual(align, "right")    ? ParaFormat::kRight
                     : NamesEqual(align, "center") ? ParaFormat::kCenter
                                                   : ParaFormat::kLeft;
    }
    in_paragraph_ = true;
  } else if (NamesEqual(name, "/p")) {
    if (style_applied_) {
      closing_.CopyFrom(run());
      style_applied_ = false;
    }
    if (in_paragraph_ && !BlockLineEnd(false)) return false;
    if (TopIs("p")) Pop();
  } else if (NamesEqual(name, "br")) {
    ConditionalLineEnd();
  } else if (NamesEqual(name, "sbr")) {
    if (!Hidden()) InsertChar(kCharCR);
  } else if (NamesEqual(name, "tab")) {
    if (!Hidden()) InsertChar('\t');
  } else if (NamesEqual(name, "a")) {
    if (!Push("a")) return false;
    field_->ApplyStyle("a", true, top_);
    if (token.GetAttribute("class")) {
      ApplyClassStyle(token);
    } else {
      field_->ApplyStyle("A:link", true, top_);
    }
    if (const char* href = token.GetAttribute("href")) run().SetURL(href);
    if (const char* target = token.GetAttribute("target")) run().SetTarget(target);
  } else if (NamesEqual(name, "font")) {
    if (!OpenFont(token)) return false;
  } else if (NamesEqual(name, "b") || NamesEqual(name, "i") || NamesEqual(name, "u")) {
    if (!Push(name)) return false;
    const char c = name[0] | 0x20;
    const uint32_t bit = c == 'b' ? kStyleBold : c == 'i' ? kStyleItalic : kStyleUnderline;
    if (!(run().style_flags & bit)) {
      run().style_flags |= bit;
      run().InvalidateMetrics();
    }
  } else if (NamesEqual(name, "/b") || NamesEqual(name, "/i") || NamesEqual(name, "/u") ||
             NamesEqual(name, "/a") || NamesEqual(name, "/textformat")) {
    if (TopIs(name + 1)) Pop();
  } else if (NamesEqual(name, "/font") || NamesEqual(name, "/span")) {
    closing_.CopyFrom(run());
    if (TopIs(name + 1)) Pop();
  } else if (NamesEqual(name, "li")) {
    const int32_t length = field_->text_length();
    if (length > 0 && !IsLineEnd(field_->CharAt(length - 1))) ConditionalLineEnd();
    if (!Push("li")) return false;
    style_applied_ = field_->ApplyStyle("li", true, top_);
    if (ApplyClassStyle(token)) style_applied_ = true;
    para().bullet = 1;
  } else if (NamesEqual(name, "/li")) {
    if (style_applied_) {
      closing_.CopyFrom(run());
      style_applied_ = false;
    }
    if (TopIs("li")) {
      ConditionalLineEnd();
      Pop();
    }
  } else if (NamesEqual(name, "textformat")) {
    if (!Push("textformat")) return false;
    OpenTextFormat(token);
  } else if (NamesEqual(name, "img")) {
    if (!Image(token)) return false;
  } else if (NamesEqual(name, "span")) {
    if (!Push("span")) return false;
    ApplyClassStyle(token);
  } else if (name[0] == '/') {
    if (!CloseCustom(name + 1)) return false;
  } else {
    if (!Push(name)) return false;
    if (field_->ApplyStyle(name, true, top_)) {
      in_paragraph_ = style_applied_ = true;
    } else {
      top_->display = FormatStackEntry::kUnstyled;
    }
  }
  return true;
}

void HtmlReader::Read(XmlTokenizer* tokenizer, ScriptPlayer* player) {
  if (!Push(nullptr)) return;
  closing_.CopyFrom(run());
  XmlToken token;
  token.Init(allocator_);
  while (tokenizer->NextToken(player, &token) == XmlTokenizer::kTokenRead) {
    bool ok = true;
    if (token.kind == XmlToken::kText) {
      if (!Hidden()) InsertText(token.text);
      at_start_ = false;
    } else {
      ok = Tag(token);
    }
    token.Clear();
    if (!ok) break;
  }
  token.Clear();
}

}  // namespace

void EditText::ReadHtml(const char* text) {
  if (!text) return;
  const int version = GetSwfVersion();
  XmlTokenizer tokenizer(allocator_);
  tokenizer.SetInput(text, version, player && player->UseCodepage(), true,
                     version == 6 || version == 7);
  tokenizer.condense_white_ = condense_white;
  SecurityContextScope security(player);
  if (AsObject* object = movie && player ? player->MovieObject(movie) : nullptr) {
    security.Enter(object->security_context());
  }
  if (player && player->stopping()) return;
  CharacterEntry* character = Character();
  if (instance && (version <= 7 || (character && character->data))) {
    SetupDefaultFormat(&default_format, &default_para);
    if (version <= 7) default_para.align = ParaFormat::kLeft;
  }
  {
    // Images are laid out once, at the end, and so are the lines while
    // nothing needs them laid out on the way.
    image_layout_paused_ = true;
    layout_held_ = true;
    HtmlReader reader(this);
    reader.Read(&tokenizer, player);
  }
  image_layout_paused_ = false;
  layout_held_ = false;
  Relayout(0);
}
