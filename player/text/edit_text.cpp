/*
 * Builds an editable text field and keeps the storage under it: the record it starts from, its
 * default format, the tables of run and paragraph formats, and its array of lines. Construct
 * drives the set-up: it reads the record, derives the rectangles and the default format, makes
 * sure there is a line, creates the renderer and last binds the variable. Cells refer to formats
 * by index, so the tables only grow and equal formats share one entry. A line either owns its
 * cells or is a view of cells kept elsewhere, told apart by its capacity, and changes to a line's
 * cells also update the field's total text length. Failures during set-up are remembered in
 * failed_ and do not stop the field from being returned.
 */
#include "player/text/edit_text.h"

#include <cstring>
#include <new>
#include <utility>

#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/inline_image.h"
#include "player/runtime/fixed_point.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/text/device_text_renderer.h"
#include "player/text/text_line_pool.h"
#include "player/text/text_movies.h"
#include "player/text/text_player.h"

namespace {

constexpr int kEditTextGrowth = 4;
constexpr uint8_t kTagDefineFont2 = 48;
constexpr uint8_t kTagDefineFont3 = 75;
constexpr uint8_t kTagDefineFontInfo2 = 62;
constexpr uint8_t kFontFlagBold = 0x01;
constexpr uint8_t kFontFlagItalic = 0x02;
constexpr uint8_t kFontFlagShiftJis = 0x40;
constexpr uint32_t kStyleShiftJis = 0x40;  // the text engine's bit of a run's style
constexpr int32_t kLineGrowth = 4;

// A bounds-checked walk over a record's bytes: a read past the end sets the
// failure and reads 0.
class RecordCursor {
 public:
  // Null data counts as length 0, so the first read fails instead of following the pointer.
  RecordCursor(const uint8_t* data, int32_t length) : data_(data), length_(data ? length : 0) {}
  bool failed() const { return failed_; }
  // Written as length minus n because position plus n could overflow for a large n. Once a read
  // has failed this stays false, so a caller may read a whole record and test failed() once at the
  // end.
  bool Has(int32_t n) const { return !failed_ && n >= 0 && position_ <= length_ - n; }
  uint8_t U8() {
    if (!Has(1)) return Fail();
    return data_[position_++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail();
    // Little-endian: the bytes 34 12 give 0x1234.
    const uint16_t v = static_cast<uint16_t>(data_[position_] | data_[position_ + 1] << 8);
    position_ += 2;
    return v;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  void Skip(int32_t n) {
    if (!Has(n)) {
      Fail();
      return;
    }
    position_ += n;
  }
  // red, green, blue, alpha bytes as 0xAABBGGRR.
  uint32_t RGBA() {
    // Separate variables fix the order of the reads; inside one expression the calls could be
    // evaluated in any order.
    const uint32_t r = U8(), g = U8(), b = U8(), a = U8();
    return r | g << 8 | b << 16 | a << 24;
  }
  // A copy of the NUL-terminated string, or null (failed) when no NUL
  // comes before the end or memory runs out.
  char* DupString(Allocator* allocator) {
    // The position never passes the length, so the size given to memchr cannot go negative.
    if (failed_) return nullptr;
    const void* nul = std::memchr(data_ + position_, 0, static_cast<size_t>(length_ - position_));
    if (!nul) {
      Fail();
      return nullptr;
    }
    const size_t n = static_cast<const uint8_t*>(nul) - (data_ + position_);
    // n + 1 takes the NUL along, and the position then moves past it to the next field.
    char* copy = static_cast<char*>(allocator->Alloc(n + 1));
    if (copy) std::memcpy(copy, data_ + position_, n + 1);
    position_ += static_cast<int32_t>(n + 1);
    return copy;
  }

 private:
  uint8_t Fail() {
    failed_ = true;
    return 0;
  }
  const uint8_t* data_;
  int32_t length_;
  int32_t position_ = 0;
  bool failed_ = false;
};

// Doubles the capacity, starting from 1: 1, 2, 4, 8. On failure it returns null and leaves the old
// table and its capacity as they were; on success the old table is gone and the caller has to
// store the result.
template <typename T>
T** GrowTable(Allocator* allocator, T** table, int32_t count, int32_t* capacity) {
  const int32_t grown = *capacity > 0 ? *capacity * 2 : 1;
  T** bigger = static_cast<T**>(allocator->Alloc(sizeof(T*) * static_cast<size_t>(grown)));
  if (!bigger) return nullptr;
  if (count > 0) std::memcpy(bigger, table, sizeof(T*) * static_cast<size_t>(count));
  allocator->Free(table);
  *capacity = grown;
  return bigger;
}

// Takes the pointer by reference and clears it, so a second call does nothing.
template <typename T>
void FreeArray(Allocator* allocator, T*& p) {
  if (p) allocator->Free(p);
  p = nullptr;
}

}  // namespace

// ---- ParaFormat ----

ParaFormat::ParaFormat(Allocator* allocator_in)
    : tab_stops(nullptr),
      tab_count(0),
      allocator(allocator_in),
      align(kLeft),
      left_margin(0),
      right_margin(0),
      indent(0),
      leading(0),
      block_indent(0),
      bullet(0),
      text(allocator_in, kEditTextGrowth) {}

ParaFormat::~ParaFormat() {
  FreeArray(allocator, tab_stops);
}

// The new stops are copied before the old ones are freed. A failed allocation therefore changes
// nothing, and the format's own array may be passed in. A count of 0 or less clears the stops.
bool ParaFormat::SetTabStops(const int32_t* stops, int32_t count) {
  int32_t* copy = nullptr;
  if (count > 0) {
    copy = static_cast<int32_t*>(allocator->Alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    if (!copy) return false;
    std::memcpy(copy, stops, sizeof(int32_t) * static_cast<size_t>(count));
  }
  FreeArray(allocator, tab_stops);
  tab_stops = copy;
  tab_count = count > 0 ? count : 0;
  return true;
}

// The tab stops are the only part whose failure is reported, so they are copied first into a
// temporary. Either that fails and this format is untouched, or the arrays are swapped and the
// temporary's destructor frees the old stops.
bool ParaFormat::CopyFrom(const ParaFormat& other) {
  if (this == &other) return true;
  ParaFormat copy(allocator);
  if (!copy.SetTabStops(other.tab_stops, other.tab_count)) return false;
  std::swap(tab_stops, copy.tab_stops);
  std::swap(tab_count, copy.tab_count);
  align = other.align;
  left_margin = other.left_margin;
  right_margin = other.right_margin;
  indent = other.indent;
  leading = other.leading;
  block_indent = other.block_indent;
  bullet = other.bullet;
  text.AssignBuffer(other.text);
  return true;
}

bool ParaFormat::Equals(const ParaFormat& other) const {
  if (left_margin != other.left_margin || right_margin != other.right_margin ||
      align != other.align || indent != other.indent || block_indent != other.block_indent ||
      bullet != other.bullet || tab_count != other.tab_count || leading != other.leading) {
    return false;
  }
  // The counts are known to be equal here, so one size serves both arrays; with no stops the
  // pointers may be null and are not compared.
  const size_t stops = sizeof(int32_t) * static_cast<size_t>(tab_count);
  return tab_count == 0 || std::memcmp(tab_stops, other.tab_stops, stops) == 0;
}

// Alignment and bullet do not count: a centred paragraph without margins, indents, leading or tab
// stops is still plain.
bool ParaFormat::IsPlain() const {
  return left_margin == 0 && right_margin == 0 && indent == 0 && block_indent == 0 &&
         leading == 0 && tab_count == 0;
}

// ---- TextLine ----

TextLine::TextLine(EditText* owner_in)
    : owner(owner_in),
      cells(nullptr),
      count(0),
      capacity(0),
      run_widths(nullptr),
      ascent(0),
      descent(0),
      leading(0),
      height(0),
      measured(0),
      cached{nullptr, nullptr},
      bullet_format(nullptr),
      repeat_count(0),
      glyphs(nullptr),
      glyph_count(0),
      sub_line_lengths(nullptr),
      line_format(nullptr) {}

// Needs its owner alive, since all its memory goes back to the owner's allocator. The cells are
// freed only when capacity is above 0; at 0 they are a view of memory held elsewhere.
TextLine::~TextLine() {
  Allocator* a = owner->allocator();
  if (capacity > 0) FreeArray(a, cells);
  DropMeasurements();
  FreeArray(a, cached[0]);
  FreeArray(a, cached[1]);
  FreeComplexGlyphs();
  if (bullet_format) {
    // The format sits in a raw heap block, so its destructor is called by hand before the block is
    // freed.
    bullet_format->~TextCharFormat();
    a->Free(bullet_format);
  }
  if (line_format) {
    line_format->~TextCharFormat();
    a->Free(line_format);
  }
}

// Called after every change to the cells, as the widths of the runs no longer fit them.
void TextLine::DropMeasurements() {
  FreeArray(owner->allocator(), run_widths);
  measured = 0;
}

void TextLine::FreeComplexGlyphs() {
  Allocator* a = owner->allocator();
  FreeArray(a, glyphs);
  FreeArray(a, sub_line_lengths);
  glyph_count = 0;
  repeat_count = 0;
}

// Turns the line into a view: capacity becomes 0 and the new cells are not freed by the line. The
// field's total moves by the difference, so going from 10 cells to 7 takes 3 off text_length_.
void TextLine::SetCells(TextCell* new_cells, int32_t new_count) {
  // A buffer the line owned is freed, unless the very same pointer is handed back; then it lives
  // on and the line merely stops owning it.
  if (capacity > 0 && cells != new_cells) owner->allocator()->Free(cells);
  capacity = 0;
  owner->text_length_ += new_count - count;
  cells = new_cells;
  count = new_count;
  DropMeasurements();
}

// Inserts or types over. The source must not lie in this line's own buffer, which may be freed
// here before the source is read. False means no memory, with the line unchanged.
bool TextLine::InsertCells(int32_t index, const TextCell* source, int32_t n, bool overwrite) {
  if (n <= 0) return true;
  if (index < 0) index = 0;
  if (index > count) index = count;
  // Overwriting applies only in front of an ordinary cell; at the end of the text or on a line end
  // it turns into an insertion, so the line end is kept.
  const bool replace = overwrite && index < count && !IsLineEnd(cells[index].ch);
  // With 5 cells, index 3 and n = 4, overwriting needs 7 cells, the larger of 3 + 4 and 5, while
  // inserting needs 9.
  const int32_t needed = replace ? (index + n > count ? index + n : count) : count + n;
  if (needed > capacity) {
    // A buffer that grows keeps room for typing, and half as much again as
    // it holds, so that a long line built piece by piece is not copied once
    // per piece; a view gets what it needs.
    const int32_t spare = needed < (1 << 28) && needed / 2 > 16 ? needed / 2 : 16;
    const int32_t room = capacity > 0 ? needed + spare : needed;
    Allocator* a = owner->allocator();
    TextCell* bigger = static_cast<TextCell*>(a->Alloc(sizeof(TextCell) * static_cast<size_t>(room)));
    if (!bigger) return false;
    if (count) std::memcpy(bigger, cells, sizeof(TextCell) * static_cast<size_t>(count));
    // A view is copied out and its source left alone; from here on the line owns its buffer.
    if (capacity > 0) a->Free(cells);
    cells = bigger;
    capacity = room;
  }
  if (!replace) {
    // The ranges can overlap, hence memmove.
    std::memmove(cells + index + n, cells + index, sizeof(TextCell) * static_cast<size_t>(count - index));
  }
  std::memcpy(cells + index, source, sizeof(TextCell) * static_cast<size_t>(n));
  owner->text_length_ += needed - count;
  count = needed;
  DropMeasurements();
  return true;
}

// Too large an n is cut to what is there: index 4 and n = 10 in a line of 6 cells removes 2. The
// capacity stays, so a later insertion can use the room.
void TextLine::DeleteCells(int32_t index, int32_t n) {
  if (index < 0 || index >= count || n <= 0) return;
  if (n > count - index) n = count - index;
  std::memmove(cells + index, cells + index + n, sizeof(TextCell) * static_cast<size_t>(count - index - n));
  count -= n;
  owner->text_length_ -= n;
  DropMeasurements();
}

// ---- EditText: construction ----

EditText::EditText(EngineContext* context, TextPlayer* player_in, Movie* movie_in,
                   CharacterInstance* instance_in)
    : style_sheet(AsValue::Undefined()),
      style_sheet_source(nullptr),
      flags(0),
      plain_text(true),
      max_chars(0),
      initial_text(nullptr),
      variable_name(nullptr),
      default_format(context->HeapAllocator()),
      default_para(context->HeapAllocator()),
      border_colour(0xFF000000),
      background_colour(0xFFFFFFFF),
      bounds{0, 0, 0, 0},
      text_rect{0, 0, 0, 0},
      text_origin_x(0),
      text_origin_y(0),
      text_width(-1),
      text_height(-1),
      x_scale(kFixedOne),
      y_scale(kFixedOne),
      rotation(0),
      scroll(0),
      hscroll(0),
      autosize(0),
      mouse_wheel_enabled(true),
      condense_white(false),
      complex_script(false),
      pending_lead_byte(-1),
      image_tracking(1),
      outline_fonts(false),
      instance(instance_in),
      player(player_in),
      movie(movie_in),
      renderer(nullptr),
      layout_start_ms(0),
      inserting_byte_pair(false),
      mouse_selecting(0),
      last_mouse_x(INT32_MIN),
      last_mouse_y(INT32_MIN),
      last_press_ms(0),
      last_autoscroll_ms(0),
      device_rect{0, 0, 0, 0},
      clip_rect{0, 0, 0, 0},
      last_display_clip{0, 0, 0, 0},
      bounds_changed(false),
      last_word_wrap(false),
      last_scroll(0),
      last_max_scroll(0),
      last_hscroll(0),
      last_max_hscroll(0),
      context_(context),
      allocator_(context->HeapAllocator()),
      cells_(nullptr),
      cell_capacity_(0),
      text_length_(0),
      selection_begin_(0),
      selection_end_(0),
      lines_(nullptr),
      line_count_(0),
      line_capacity_(0),
      run_formats_(nullptr),
      run_format_count_(0),
      run_format_capacity_(0),
      para_formats_(nullptr),
      para_format_count_(0),
      para_format_capacity_(0),
      restrict_text_(context->HeapAllocator(), kEditTextGrowth),
      restrict_set_(false),
      failed_(false),
      variable_path_(nullptr),
      variable_stamp_(-1),
      images_(nullptr),
      image_left_margins_(nullptr),
      image_right_margins_(nullptr),
      image_margin_count_(0),
      image_run_length_(0),
      image_run_height_(0),
      next_image_(nullptr),
      active_images_(nullptr),
      image_layout_paused_(false),
      layout_held_(false),
      removing_image_clips_(false) {
  // Settings taken from the context or given identity transforms before Construct runs; a
  // measuring field replaces the scale of the two device matrices there.
  vector_device_fonts = (context->creation_flags() & kEditVectorDeviceFonts) != 0;
  to_device.SetIdentity();
  from_device.SetIdentity();
  world.SetIdentity();
  rotation_matrix.SetIdentity();
  cxform.SetIdentity();
}

// The character must have an owner, because that movie supplies the version and the fonts. The
// field is built in a block from the context's heap and therefore has to be destroyed with Delete,
// not with a delete expression. A null result means missing arguments or no memory for the block.
EditText* EditText::New(CharacterInstance* instance, TextPlayer* player) {
  if (!instance || !instance->character || !instance->character->owner) return nullptr;
  Movie* movie = instance->character->owner;
  if (!player || !player->GetEngineContext()) return nullptr;
  EngineContext* context = player->GetEngineContext();
  void* block = context->HeapAllocator()->Alloc(sizeof(EditText));
  if (!block) return nullptr;
  EditText* field = new (block) EditText(context, player, movie, instance);
  field->Construct(nullptr);
  return field;
}

// This field has no instance, so it has no character record either: its format comes from the
// caller and its bounds stay empty.
EditText* EditText::NewMeasuring(TextPlayer* player, Movie* movie, const TextCharFormat& format) {
  if (!movie || !player || !player->GetEngineContext()) return nullptr;
  EngineContext* context = player->GetEngineContext();
  void* block = context->HeapAllocator()->Alloc(sizeof(EditText));
  if (!block) return nullptr;
  EditText* field = new (block) EditText(context, player, movie, nullptr);
  field->Construct(&format);
  return field;
}

void EditText::Delete(EditText* field) {
  if (!field) return;
  // Fetched first, as the member cannot be read once the destructor has run.
  Allocator* a = field->allocator_;
  field->~EditText();
  a->Free(field);
}

EditText* EditText::Of(const CharacterInstance* instance) {
  // Every field the display list holds is one of these.
  return instance ? static_cast<EditText*>(instance->text_field) : nullptr;
}

void EditText::MarkScriptValues() {
  // A field's script values (its style sheet) live as long as the field.
  GCMarkValue(&style_sheet);
}

// Without memory for it the field has no renderer, and Construct reports that as a failure.
bool EditText::MakeRenderer() {
  void* block = allocator_->Alloc(sizeof(DeviceTextRenderer));
  if (!block) return false;
  renderer = new (block) DeviceTextRenderer(context_);
  // The renderer takes the player of the field's movie from the view.
  UpdateRendererView();
  return true;
}

// Tables, matrices and edge lists are passed by address, so later changes to them reach the
// renderer by themselves. The version, the outline choice and the font language are passed as
// values and need another call here when they change.
void EditText::UpdateRendererView() {
  if (!renderer) return;
  TextFieldView view;
  view.movie = movie;
  view.swf_version = GetSwfVersion();
  view.uses_outlines = (flags & kEditUseOutlines) || outline_fonts;
  view.font_language = GetFontLanguage();
  view.matrix = &to_device;
  view.default_format = &default_format;
  view.run_formats = &run_formats_;
  view.run_format_count = &run_format_count_;
  // Drawing goes to the field's own cached lists.
  view.cxform = &cxform;
  // A measuring field has no instance and so no display list to draw into.
  view.display_list = instance ? instance->display_list : nullptr;
  view.box_edges = &shapes.box_edges;
  view.box_fills = &shapes.box_fills;
  view.glyph_edges = &shapes.glyph_edges;
  view.glyph_fills = &shapes.glyph_fills;
  if (!DeviceSpaceLayout()) view.clip = &device_rect;
  renderer->SetField(this, view);
}

// Frees in order of dependence: first the renderer, which points into this field, then the lines,
// then the cells they may be views of, and after those the formats.
EditText::~EditText() {
  FreeCachedShapes();
  if (renderer) {
    // Detached with an empty view first, so that the renderer's destructor no longer sees a field
    // that is being taken apart.
    renderer->SetField(nullptr, TextFieldView());
    renderer->~DeviceTextRenderer();
    allocator_->Free(renderer);
  }
  // The binding is looked up by the path, so it has to go before the path is freed.
  if (variable_path_ && *variable_path_ && player) player->RemoveTextFieldBinding(variable_path_, this);
  FreeArray(allocator_, variable_path_);
  FreeLines();
  FreeArray(allocator_, cells_);
  for (int32_t i = 0; i < run_format_count_; ++i) {
    run_formats_[i]->~TextCharFormat();
    allocator_->Free(run_formats_[i]);
  }
  FreeArray(allocator_, run_formats_);
  for (int32_t i = 0; i < para_format_count_; ++i) {
    para_formats_[i]->~ParaFormat();
    allocator_->Free(para_formats_[i]);
  }
  FreeArray(allocator_, para_formats_);
  FreeArray(allocator_, initial_text);
  FreeArray(allocator_, variable_name);
  FreeArray(allocator_, style_sheet_source);
  FreeArray(allocator_, link_hover.saved);
  // The clips went with the display object, or go with it.
  while (images_) {
    // Read before the image is freed, since the link lies inside it.
    InlineImage* next = images_->next;
    FreeImage(images_);
    images_ = next;
  }
  FreeArray(allocator_, image_left_margins_);
  FreeArray(allocator_, image_right_margins_);
  if (player) style_sheet.Release(player->ScriptAllocator());
}

// failed_ is set even without a player to report to; Construct reads it to skip the later steps.
void EditText::Fail(EngineError code) {
  failed_ = true;
  if (player) player->FatalError(code);
}

void EditText::FailCorrupt(Movie* whose) {
  failed_ = true;
  if (whose) InstalledTextMovies()->ReportCorruptData(whose);
}

CharacterEntry* EditText::Character() const { return instance ? instance->character : nullptr; }

// A placed field follows its movie's version. A measuring field has no instance and uses the
// player's active version; 9 is the answer when there is no player.
int EditText::GetSwfVersion() const {
  if (instance && movie) return player->MovieSwfVersion(movie);
  return player ? player->GetActiveSwfVersion() : 9;
}

// The order matters: the record supplies the flags that decide the text rectangle, and the default
// format has to exist before the renderer is given its view. The variable is bound last, and only
// when nothing has failed.
void EditText::Construct(const TextCharFormat* measuring_format) {
  if (measuring_format) {
    // Layout in twips drawn at a twentieth: 1/20 is 3276 in 16.16.
    to_device.a = to_device.d = 3276;
    from_device.a = from_device.d = 20 * kFixedOne;
    default_format.CopyFrom(*measuring_format);
    if (measuring_format->glyph_source) flags = kEditUseOutlines;
  } else {
    ReadRecord();
  }
  if (CharacterEntry* c = Character()) bounds = c->bounds;
  // This minimum value of xmin marks bounds that were never set. Widths computed from it would
  // overflow, so they become an empty rectangle.
  if (bounds.xmin == static_cast<int32_t>(0x80000000)) bounds = IntRect{0, 0, 0, 0};
  text_rect = bounds;
  // Layout in twips has its text rectangle before any drawing: the bounds
  // inset by the gutter (the transform does not change it).
  if (!measuring_format && !DeviceSpaceLayout() && bounds.xmax - bounds.xmin >= 2 * kEditGutter &&
      bounds.ymax - bounds.ymin >= 2 * kEditGutter) {
    RectInset(kEditGutter, &text_rect);
  }
  // Origin, width and height all come from the text rectangle, so they are taken after the inset.
  text_origin_x = text_rect.xmin;
  text_origin_y = text_rect.ymin;
  text_width = text_rect.xmax - text_rect.xmin;
  text_height = text_rect.ymax - text_rect.ymin;
  last_word_wrap = (flags & kEditWordWrap) != 0;
  if (!measuring_format && !failed_) SetupDefaultFormat(&default_format, nullptr);
  // The rest of the field can count on having a line, even when the text is empty.
  if (line_count_ == 0) InsertLine(0);
  if (!MakeRenderer()) Fail(kEditOutOfMemory);
  if (!failed_) BindVariable();
}

// The fields follow one another without markers, so each optional one that is present must be read
// or skipped for the next to line up. No record at all is not an error and leaves the defaults.
bool EditText::ReadRecord() {
  CharacterEntry* c = Character();
  if (!c || !c->data) return true;
  RecordCursor r(c->data, c->data_length);
  flags = r.U16();
  plain_text = !(flags & kEditHtml);
  // A field with a border is given a background as well.
  if (flags & kEditBorder) flags |= kEditBackground;
  if (flags & kEditAutoSize) autosize = 1;
  // Font id and size are two bytes each. They and the colour are stepped over because
  // SetupDefaultFormat reads them itself.
  if (flags & kEditHasFont) r.Skip(4);
  if (flags & kEditHasColour) r.Skip(4);
  max_chars = (flags & kEditHasMaxLength) ? r.U16() : 0;
  if (flags & kEditHasLayout) {
    const uint8_t align = r.U8();
    // The alignment byte is consumed in either case, but only a plain-text field takes it as its
    // default.
    if (plain_text) default_para.align = align;
    default_para.left_margin = r.S16();
    default_para.right_margin = r.S16();
    default_para.indent = r.S16();
    default_para.leading = r.S16();
  }
  // This string is present in every record, whatever the flags say; the initial text after it is
  // optional.
  variable_name = r.DupString(allocator_);
  if (!r.failed() && (flags & kEditHasText)) initial_text = r.DupString(allocator_);
  // One test is enough for all the reads above, as a failure sticks.
  if (r.failed()) {
    FailCorrupt(movie);
    return false;
  }
  return true;
}

// ---- Default format ----

namespace {

// The font name of a name field (a length byte and the bytes), copied
// NUL-terminated into out (256 bytes).
void CopyFontName(const uint8_t* field, char* out) {
  // One length byte allows at most 255 characters, so with the NUL the name fits the 256 bytes of
  // out.
  const uint8_t n = field[0];
  std::memcpy(out, field + 1, n);
  out[n] = 0;
}

// The DefineFontInfo record of the font holds its name and flags byte (and
// with extra 1 the language byte after them) inside its movie's data; the
// entry keeps no length of that record.
bool FontInfoFits(TextPlayer* player, const CharacterEntry* font, int32_t extra) {
  const uint8_t* info = font->u.font.info;
  Movie* owner = font->owner;
  const uint8_t* begin = owner && player ? player->MovieDataStart(owner) : nullptr;
  if (!info || !begin) return false;
  const uint8_t* end = player->MovieDataEnd(owner);
  // Two fixed bytes, the name and the extra: a 5-byte name needs 7 bytes, or 8 with the language.
  // info < end is tested first, so that the length byte itself can be read.
  return info >= begin && info < end && end - info >= 2 + int64_t{info[0]} + extra;
}

}  // namespace

// Resets the format, then applies the record's size and colour, then the name and style of the
// font it refers to. The paragraph format is optional and filled only for movies of version 8 and
// up. It can be called again at any time, because it parses the record afresh.
void EditText::SetupDefaultFormat(TextCharFormat* format, ParaFormat* para) {
  const int version = GetSwfVersion();
  format->SetFontName("", version);
  format->SetURL("");
  format->SetTarget("");
  format->colour = kDefaultTextColour;
  uint16_t font_id = 0;
  CharacterEntry* c = Character();
  if (c && c->data) {
    RecordCursor r(c->data, c->data_length);
    const uint16_t record_flags = r.U16();
    if (record_flags & kEditHasFont) {
      font_id = r.U16();
      // The size is stored negated: 240 becomes -240. The renderer works with its absolute value.
      format->SetSize(-static_cast<int32_t>(r.U16()));
    }
    if (record_flags & kEditHasColour) format->colour = r.RGBA();
    if (version >= 8 && para && (record_flags & kEditHasLayout)) {
      // The length limit lies between the colour and the layout and is not needed here, but
      // leaving its two bytes unread would shift every layout value.
      if (record_flags & kEditHasMaxLength) r.Skip(2);
      para->align = r.U8();
      para->left_margin = r.S16();
      para->right_margin = r.S16();
      para->indent = r.S16();
      para->leading = r.S16();
    }
  }
  Movie* font_movie = movie;
  if (vector_device_fonts) {
    // A field that names no font borrows character 1 of the player's font movie; the lookup below
    // then runs in that movie, not in the field's own.
    if (font_id == 0 && player && player->FontMovies()) {
      font_movie = player->FontMovies();
      font_id = 1;
    }
  }
  // With no font to look up, the built-in default face and size apply and only the record's colour
  // is kept.
  if (font_id == 0 || !font_movie) {
    format->Set(kEditDefaultFace, kEditDefaultSize, 0, format->colour, version);
    return;
  }
  CharacterEntry* font = player ? player->FindMovieCharacter(font_movie, font_id) : nullptr;
  if (font) {
    // The id exists but belongs to something other than a font, which makes the movie's data
    // inconsistent.
    if (font->type != kCharacterFont) {
      FailCorrupt(font_movie);
      return;
    }
    const bool html = (flags & kEditHtml) != 0;
    char name[256];
    uint32_t style = 0;
    bool named = false;
    const CharacterEntry::Font& f = font->u.font;
    if (font->tag_code == kTagDefineFont2 || font->tag_code == kTagDefineFont3) {
      // The name field lies before the entry's data: flags, language, the
      // field, the glyph count.
      const uint8_t* field = font->data ? font->data - 2 - f.name_field_length : nullptr;
      // The length byte and the characters it announces have to fit the field; otherwise the font
      // stays unnamed.
      if (field && f.name_field_length >= 1 && field[0] + 1 <= f.name_field_length) {
        CopyFontName(field, name);
        named = true;
        const uint8_t font_flags = field[-2];
        // HTML fields do not inherit bold and italic from the font.
        if (!html) style = font_flags & (kFontFlagBold | kFontFlagItalic);
        if (font_flags & kFontFlagShiftJis) style |= kStyleShiftJis;
      }
    } else if (FontInfoFits(player, font, 0)) {
      CopyFontName(f.info, name);
      named = true;
      const uint8_t info_flags = f.info[1 + f.info[0]];
      // This record keeps bold and italic in other bits than the newer font tags do, so they are
      // mapped one by one.
      if (!html) style = (info_flags & 0x02 ? kStyleBold : 0) | (info_flags & 0x04 ? kStyleItalic : 0);
      if ((info_flags & 0xF0) == 0x20) style |= kStyleShiftJis;
    }
    if (named) format->SetFontName(name, version);
    // The cached-metrics bit is left out of the comparison, as it says nothing about the style. A
    // real change replaces all the bits and drops the metrics measured for the old style.
    if ((format->style_flags & ~kStyleMetricsCached) != style) {
      format->style_flags = style;
      format->InvalidateMetrics();
    }
  }
  // A record size of 1 arrives here as -1 and gives way to the default size.
  if (vector_device_fonts && format->size == -1) format->SetSize(kEditDefaultSize);
}

// 1 is the answer whenever there is no font to ask. The record is parsed again on each call, and
// the font is looked up in the field's own movie only.
int EditText::GetFontLanguage() const {
  CharacterEntry* c = Character();
  if (!c || !c->data) return 1;
  RecordCursor r(c->data, c->data_length);
  if (!(r.U16() & kEditHasFont)) return 1;
  const uint16_t font_id = r.U16();
  CharacterEntry* font = r.failed() || !movie || !player ? nullptr : player->FindMovieCharacter(movie, font_id);
  if (!font || font->type != kCharacterFont) return 1;
  const CharacterEntry::Font& f = font->u.font;
  if (font->tag_code == kTagDefineFont2 || font->tag_code == kTagDefineFont3) {
    if (!font->data) return 1;
    // The entry keeps a language 0 as 1: read the byte itself.
    const uint8_t* field = font->data - 2 - f.name_field_length;
    // Before version 6 the language byte is ignored and the Shift-JIS flag chooses between 2 and
    // 1.
    if (GetSwfVersion() >= 6) return field[-1];
    return (field[-2] & kFontFlagShiftJis) ? 2 : 1;
  }
  const bool info2 = f.info_tag_code == kTagDefineFontInfo2;
  // Only the newer info record has a language byte, so only then does the check ask for one byte
  // more.
  if (!FontInfoFits(player, font, info2 ? 1 : 0)) return 1;
  const uint8_t info_flags = f.info[1 + f.info[0]];
  if (info2) return f.info[2 + f.info[0]];
  return (info_flags & kFontFlagShiftJis) ? 2 : 1;
}

// ---- Format tables ----

namespace {

// The index of an equal entry, else -1.
template <typename T>
int32_t FindEqual(T* const* table, int32_t count, const T& format) {
  // A linear search that returns the first match; the tables stay short because of the limit in
  // Intern.
  for (int32_t i = 0; i < count; ++i) {
    if (table[i]->Equals(format)) return i;
  }
  return -1;
}

// Gives both format types the same call for Intern; for this type no failure is reported.
bool CopyFormat(TextCharFormat* to, const TextCharFormat& from) {
  to->CopyFrom(from);
  return true;
}

bool CopyFormat(ParaFormat* to, const ParaFormat& from) { return to->CopyFrom(from); }

// The index of an equal entry of the table, else of a copy appended (the
// table doubling); -1 without memory, *copy_failed set when only the copy
// of the format's own arrays failed. Once full, the fallback's index.
template <typename T>
int32_t Intern(Allocator* allocator, T**& table, int32_t& count, int32_t& capacity,
               const T& format, const T& fallback, bool* copy_failed) {
  // The search comes first, so equal formats share an entry even when the table is full.
  const int32_t found = FindEqual(table, count, format);
  if (found >= 0) return found;
  if (count >= kMaxFieldFormats) {
    // Cell indices are 8 bits: past 256 formats the default one stands in.
    const int32_t index = FindEqual(table, count, fallback);
    return index >= 0 ? index : 0;
  }
  if (count == capacity) {
    T** grown = GrowTable(allocator, table, count, &capacity);
    // The old table is still valid when growing fails, so the field keeps the formats it has.
    if (!grown) return -1;
    table = grown;
  }
  void* block = allocator->Alloc(sizeof(T));
  if (!block) return -1;
  T* copy = new (block) T(allocator);
  // The half-made copy is destroyed and freed before it reaches the table, so the count covers
  // finished entries only.
  if (!CopyFormat(copy, format)) {
    copy->~T();
    allocator->Free(block);
    *copy_failed = true;
    return -1;
  }
  table[count] = copy;
  return count++;
}

}  // namespace

// -1 means no memory. The field is not marked as failed here, so the caller has to test the index.
int32_t EditText::InternRunFormat(const TextCharFormat& format) {
  bool copy_failed = false;
  return Intern(allocator_, run_formats_, run_format_count_, run_format_capacity_, format,
                default_format, &copy_failed);
}

int32_t EditText::InternParaFormat(const ParaFormat& format) {
  bool copy_failed = false;
  const int32_t index = Intern(allocator_, para_formats_, para_format_count_,
                               para_format_capacity_, format, default_para, &copy_failed);
  // Only a failed copy of the format's own arrays fails the whole field; running out of memory for
  // the table or the entry just returns -1.
  if (copy_failed) Fail(kEditOutOfMemory);
  return index;
}

// Null for an index outside the table, which includes the -1 of a failed InternRunFormat.
TextCharFormat* EditText::GetRunFormat(int32_t index) const {
  return index >= 0 && index < run_format_count_ ? run_formats_[index] : nullptr;
}

ParaFormat* EditText::GetParaFormat(int32_t index) const {
  return index >= 0 && index < para_format_count_ ? para_formats_[index] : nullptr;
}

void EditText::SetAutoSize(int32_t mode) {
  // Clamped to 0 to 3, so 7 becomes 3. Everything measured so far is dropped afterwards: format
  // metrics in the tables and run widths in the lines are worked out again when next needed.
  autosize = mode < 0 ? 0 : mode > 3 ? 3 : mode;
  default_format.InvalidateMetrics();
  for (int32_t i = 0; i < run_format_count_; ++i) run_formats_[i]->InvalidateMetrics();
  for (int32_t i = 0; i < line_count_; ++i) lines_[i]->DropMeasurements();
}

void EditText::SetTextColor(uint32_t colour) {
  default_format.colour = colour;
  // Changes the shared entries in place, so the cells keep their indices. Entries that differed
  // only in colour become equal, and later lookups return the first of them.
  for (int32_t i = 0; i < run_format_count_; ++i) run_formats_[i]->colour = colour;
  if (complex_script) SetLineBulletColour(colour);
}

// ---- Lines ----

TextLine* EditText::NewLine() {
  // Lines come from the player's pool when there is a player, else from the heap. FreeLine makes
  // the same choice, so player must not change while lines exist.
  void* block = player ? player->text_line_pool().Alloc() : allocator_->Alloc(sizeof(TextLine));
  return block ? new (block) TextLine(this) : nullptr;
}

void EditText::FreeLine(TextLine* line) {
  line->~TextLine();
  if (player) {
    player->text_line_pool().Free(line);
  } else {
    allocator_->Free(line);
  }
}

// Lines go before the array that points to them. Unlike DeleteLines, this leaves text_length_
// alone.
void EditText::FreeLines() {
  for (int32_t i = 0; i < line_count_; ++i) FreeLine(lines_[i]);
  FreeArray(allocator_, lines_);
  line_count_ = 0;
  line_capacity_ = 0;
}

// An index outside the array is moved to its nearest end. False means no memory, and the existing
// lines are then still in place.
bool EditText::InsertLine(int32_t index) {
  if (index < 0) index = 0;
  if (index > line_count_) index = line_count_;
  if (line_count_ == line_capacity_) {
    // By half, at least kLineGrowth: fixed steps copy the array once per
    // few lines, quadratic in a text of many lines.
    const int32_t step = line_capacity_ / 2 > kLineGrowth ? line_capacity_ / 2 : kLineGrowth;
    const int32_t grown = line_capacity_ + step;
    TextLine** bigger =
        static_cast<TextLine**>(allocator_->Alloc(sizeof(TextLine*) * static_cast<size_t>(grown)));
    if (!bigger) return false;
    if (line_count_) std::memcpy(bigger, lines_, sizeof(TextLine*) * static_cast<size_t>(line_count_));
    FreeArray(allocator_, lines_);
    lines_ = bigger;
    line_capacity_ = grown;
  }
  // Created before the array is shifted, so a failure here leaves no gap in it.
  TextLine* line = NewLine();
  if (!line) return false;
  std::memmove(lines_ + index + 1, lines_ + index,
               sizeof(TextLine*) * static_cast<size_t>(line_count_ - index));
  lines_[index] = line;
  // A new line of plain-text mode is an empty view where the text continues
  // (where the line before ends: asking LineStart would walk every line).
  if (plain_text && cells_) {
    const TextLine* before = index > 0 ? lines_[index - 1] : nullptr;
    if (!before) {
      line->cells = cells_;
    } else {
      // Falls back to the computed start when the line before has no cells pointer yet.
      line->cells = before->cells ? before->cells + before->count : cells_ + LineStart(index);
    }
  }
  ++line_count_;
  return true;
}

// Both ends are included. Deleting 2 to 4 of 6 lines frees three and moves one down. It can leave
// the field without any line; a caller that needs one has to insert it.
void EditText::DeleteLines(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last >= line_count_) last = line_count_ - 1;
  if (first > last) return;
  for (int32_t i = first; i <= last; ++i) {
    // Taken off here because a line's destructor does not touch the field's total.
    text_length_ -= lines_[i]->count;
    FreeLine(lines_[i]);
  }
  std::memmove(lines_ + first, lines_ + last + 1,
               sizeof(TextLine*) * static_cast<size_t>(line_count_ - last - 1));
  line_count_ -= last - first + 1;
}
