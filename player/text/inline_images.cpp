// Inline images of HTML fields: their clips inside the field's display
// object (library symbols, or files loaded into a placeholder clip), the
// mask clip that keeps each to the field, the margins they give the lines
// beside them while the field is laid out, their position as the text
// scrolls, and their removal with the text that holds them.
//
// Sizes from movie text may be anything: boxes are computed in 64 bits and
// margins clamped to the 16 bits a line keeps. Image clips take the depths
// below kMaskDepthOffset and their masks that much higher, so a field with
// more images than that shows the first ones only, and no mask ever lands
// on an image.
#include <cstdio>
#include <cstring>

#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/inline_image.h"
#include "player/display/placement_record.h"
#include "player/runtime/fixed_number.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/clip_property_names.h"
#include "player/script/security_context.h"
#include "player/text/edit_text.h"
#include "player/text/text_player.h"

namespace {

constexpr int32_t kMaskDepthOffset = 10000;
constexpr int32_t kMaskBottomInset = 60;  // twips
constexpr int32_t kDefaultSpace = 8;      // pixels
constexpr int64_t kMaxMargin = 65535;     // twips a line's margin holds
constexpr int32_t kMarginGrowth = 10;
// Twips are clamped to this before they are narrowed to 32 bits, so multiplying by 20 and adding
// spaces happens in 64 bits and the narrowed result cannot wrap.
constexpr int64_t kMaxTwips = 0x3FFFFFFF;
// Layout units of 100 pixels (2000 twips) on the y axis.
constexpr int32_t kHundredPixels = 2000;
const char kMaskPrefix[] = "clipper-o-Depth";

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// At 20 twips a pixel, the space counts once on each side of the image, hence 40. An hspace of 8
// and a width of 100 give 8 * 40 + 100 * 20 = 2320 twips.
int64_t BoxWidthTwips(const InlineImage* image) {
  return int64_t{image->hspace} * 40 + int64_t{image->width} * 20;
}
int64_t BoxHeightTwips(const InlineImage* image) {
  return int64_t{image->vspace} * 40 + int64_t{image->height} * 20;
}

// The clip's own timeline (a clip with a script object), or null. Image
// clips exist only in fields that have a player.
Timeline* ClipTimeline(TextPlayer* player, CharacterInstance* clip) {
  return player && clip ? player->OwnClipTimeline(clip) : nullptr;
}

// Both sizes must be positive. Records start with zeros, so zero stands for a size not known yet,
// and a size filled in later (by PlaceImage or OnImageLoaded) passes this test just as one from
// the text does.
bool HasGivenSize(const InlineImage* image) { return image->width > 0 && image->height > 0; }

// A file that has not arrived and has no size of its own is not shown yet.
bool Positioned(const InlineImage* image) {
  return image->clip && (!image->is_file || image->loaded || HasGivenSize(image));
}

// Reads a clip property as whole pixels. A failed read, a NaN or a negative value gives 0, and the
// upper limit keeps the value times 20 within kMaxTwips.
int32_t PixelProperty(TextPlayer* player, Timeline* clip, int index) {
  FixedNumber n;
  if (!player->ClipPropertyOf(clip, index, &n) || n.IsNaN()) {
    return 0;
  }
  return static_cast<int32_t>(Clamp(n.ToInt(), 0, kMaxTwips / 20));
}

void SetTwipsProperty(TextPlayer* player, Timeline* clip, int index, int64_t twips) {
  FixedNumber n;
  n.FromTwips(static_cast<int32_t>(Clamp(twips, -kMaxTwips, kMaxTwips)));
  player->SetClipPropertyOf(clip, index, n);
}

// The rectangle outline (0, 0) to (w, h) twips into the clip's drawing,
// filled or not; false without memory.
bool DrawRectangle(CharacterInstance* clip, int32_t w, int32_t h, bool filled) {
  if (!clip->drawing) clip->drawing = DrawingCommandList::Create(clip);
  DrawingCommandList* d = clip->drawing;
  if (!d) return false;
  // Clearing first lets CreateImageMask and OnImageLoaded call this again on the same clip: the
  // new outline replaces the old one instead of adding to it.
  d->Clear();
  if (filled) {
    d->BeginFill(0xFFFFFF, 100, false);
    d->LineStyle(0, 0xFFFFFF, 100, false);
  }
  d->MoveTo(0, 0);
  d->LineTo(w, 0, true);
  d->LineTo(w, h, true);
  d->LineTo(0, h, true);
  d->LineTo(0, 0, true);
  if (filled) d->EndFill();
  return true;
}

}  // namespace

// ---- Records ----

InlineImage* EditText::NewImage(const char* src, int32_t position) {
  if (!src) return nullptr;
  auto* image = static_cast<InlineImage*>(allocator_->Alloc(sizeof(InlineImage)));
  if (!image) return nullptr;
  // The zeroed record has null texts, no clips and no size, which FreeImage and HasGivenSize rely
  // on.
  std::memset(image, 0, sizeof(InlineImage));
  image->source = StrDupAlloc(allocator_, src);
  if (!image->source) {
    allocator_->Free(image);
    return nullptr;
  }
  image->position = position;
  image->hspace = kDefaultSpace;
  image->vspace = kDefaultSpace;
  // The search is case sensitive and matches anywhere in the name, so "a.jpg?v=2" counts as a
  // file. A name with none of these endings in it is looked up as a library symbol.
  image->is_file = std::strstr(src, ".jpg") || std::strstr(src, ".swf") ||
                   std::strstr(src, ".png") || std::strstr(src, ".gif");
  return image;
}

void EditText::AppendImage(InlineImage* image) {
  if (!image) return;
  // The list must stay sorted by position, because the layout walks it once with next_image_ and
  // never looks back. The <= puts an image behind those already at the same position, so they keep
  // the order they were added in.
  InlineImage** link = &images_;
  // In text order; images normally come last.
  while (*link && (*link)->position <= image->position) link = &(*link)->next;
  image->next = *link;
  *link = image;
}

void EditText::FreeImage(InlineImage* image) {
  if (!image) return;
  // Frees the record and the texts it owns, nothing else. The caller must have unlinked it from
  // images_ and dealt with its clips first.
  char* texts[] = {image->source, image->alt, image->id, image->link, image->target};
  for (char* text : texts) {
    if (text) allocator_->Free(text);
  }
  allocator_->Free(image);
}

// ---- Clips ----

void EditText::PlaceImage(InlineImage* image) {
  DisplayList* list = instance ? instance->display_list : nullptr;
  if (!list || !player || !image || image->unplaceable) return;
  // The lowest depth no child takes (parked clips sit below 0).
  int32_t depth = 0;
  // This counts on the children being linked by rising depth. With children at -5, 0, 1 and 3, the
  // first is skipped, 0 and 1 each push depth up by one, and 3 ends the search with depth 2.
  for (const CharacterInstance* c = instance->first_child; c; c = c->next_sibling) {
    if (c->depth < depth) continue;
    if (c->depth > depth) break;
    ++depth;
  }
  if (depth >= kMaskDepthOffset) {
    // The flag stops later layouts from trying again: they call PlaceImage for an image that has
    // no clip, and the first test here then returns at once.
    image->unplaceable = true;
    return;
  }
  CharacterEntry* character = nullptr;
  if (image->is_file) {
    // A file has no character yet, so an empty sprite holds its place and gives the load a clip to
    // aim at.
    character = player->EmptySpriteOf(movie);
  } else if (instance->timeline) {
    character = player->FindExportedSymbol(instance->timeline, image->source);
    character = CharacterEntry::FollowAliases(character);
  }
  if (!character) {
    image->unplaceable = true;
    return;
  }
  PlacementRecord record;
  record.Init();
  record.InitIdentity();
  record.flags = PlacementRecord::kHasCharacter;
  record.character = character;
  record.depth = depth;
  if (image->id) {
    record.flags |= PlacementRecord::kHasName;
    record.name = image->id;
  }
  list->RemoveObject(instance, depth);
  CharacterInstance* placed = list->PlaceObject(instance, record);
  // This comes before the null test so that the record's context is released even when the
  // placement failed.
  SecurityContext::Release(record.clip_actions_security);
  if (!placed) return;
  image->clip = placed;
  // OnImageLoaded finds the image by comparing id with the clip's name. An image without an id
  // therefore takes over the name its clip was given when placed.
  if (!image->id && placed->name && placed->name->text()) {
    image->id = StrDupAlloc(allocator_, placed->name->text());
  }
  Timeline* clip = ClipTimeline(player, placed);
  if (!image->is_file) {
    // A symbol with a given size is stretched to it. Without one, its natural size is read back
    // into the record, so that the margins and the mask can use it. This must come before the
    // positions below, since a right-aligned image needs its width.
    if (clip && HasGivenSize(image)) {
      SetTwipsProperty(player, clip, kClipPropertyWidth, int64_t{image->width} * 20);
      SetTwipsProperty(player, clip, kClipPropertyHeight, int64_t{image->height} * 20);
    } else if (clip) {
      image->width = PixelProperty(player, clip, kClipPropertyWidth);
      image->height = PixelProperty(player, clip, kClipPropertyHeight);
    }
    PlaceImageX(image);
    PlaceImageY(image, ScrolledHeight());
    CreateImageMask(image);
    return;
  }
  // A file with a given size can take its position before it arrives. Without one, Positioned
  // refuses it, and OnImageLoaded positions it once its size is known.
  if (HasGivenSize(image)) {
    PlaceImageX(image);
    PlaceImageY(image, ScrolledHeight());
  }
  LoadImageFile(image);
}

void EditText::LoadImageFile(InlineImage* image) {
  Timeline* clip = ClipTimeline(player, image->clip);
  Allocator* allocator = player ? player->ScriptAllocator() : nullptr;
  if (!clip || !allocator) return;
  StringBuffer path(allocator, 5);
  // The request names its target by the clip's slash path, so a clip without a path cannot be
  // loaded into and the image stays an empty placeholder.
  if (!player->ClipTargetPath(&path, clip, '/') || path.length() == 0) {
    return;
  }
  // The file comes under the context of the movie that made the field.
  player->QueueTextFieldRequest(image->source, path.c_str(), true, nullptr, movie);
}

void EditText::CreateImageMask(InlineImage* image) {
  CharacterInstance* clip = image ? image->clip : nullptr;
  DisplayList* list = instance ? instance->display_list : nullptr;
  // The depth test keeps the mask's depth in a range of its own: an image at depth 3 gets its mask
  // at 10003. A clip parked below 0 gets none.
  if (!clip || !list || clip->depth < 0 || clip->depth >= kMaskDepthOffset) return;
  IntRect r = bounds;
  // When the field's stored bounds are empty, the instance is asked for them instead.
  if (r.xmax <= r.xmin || r.ymax <= r.ymin) instance->GetBounds(&r, false);
  const int32_t w = r.xmax > r.xmin ? r.xmax - r.xmin : 0;
  // The mask is lower than the field by the inset: a field 400 twips high gets a mask of 340, and
  // one of 60 or less gets a mask of no height.
  const int32_t h = r.ymax - r.ymin > kMaskBottomInset ? r.ymax - r.ymin - kMaskBottomInset : 0;
  CharacterInstance* mask = image->mask;
  // A mask that still belongs to this instance is kept and merely redrawn below at the current
  // size. Otherwise a new one is placed.
  if (!mask || mask->parent != instance) {
    const int32_t depth = clip->depth + kMaskDepthOffset;
    CharacterEntry* placeholder = player ? player->EmptySpriteOf(movie) : nullptr;
    if (!placeholder) return;
    // The prefix size includes its terminator, and 12 more characters hold any 32-bit number with
    // its sign. For an image at depth 3 the name is "clipper-o-Depth3".
    char name[sizeof kMaskPrefix + 12];
    std::snprintf(name, sizeof name, "%s%d", kMaskPrefix, static_cast<int>(clip->depth));
    PlacementRecord record;
    record.Init();
    record.InitIdentity();
    record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasName;
    record.character = placeholder;
    record.depth = depth;
    record.name = name;
    list->RemoveObject(instance, depth);
    mask = list->PlaceObject(instance, record);
    SecurityContext::Release(record.clip_actions_security);
    // The removal may have unbound this image's old mask.
    image->mask = mask;
    // The clip is read again from the record in case it was unbound as well while the display list
    // changed.
    if (!mask || !image->clip) return;
    clip = image->clip;
  }
  DrawRectangle(mask, w, h, true);
  PairMask(clip, mask);
}

void EditText::PlaceImageX(InlineImage* image) {
  if (!player || !image || !Positioned(image)) return;
  Timeline* clip = ClipTimeline(player, image->clip);
  if (!clip) return;
  // x is in pixels until the last line. On the left it is just the space. On the right, a field of
  // 4000 twips is 200 pixels, so an image 50 wide with a space of 8 goes to 200 - (50 + 8 - 4) =
  // 146.
  int64_t x = image->hspace;
  if (image->align == InlineImage::kRight) {
    const int64_t field_width = (int64_t{bounds.xmax} - bounds.xmin) / 20;
    x = field_width - (int64_t{image->width} + image->hspace - 4);
  }
  SetTwipsProperty(player, clip, kClipPropertyX, x * 20);
}

void EditText::PlaceImageY(InlineImage* image, int32_t scrolled_height) {
  if (!player || !image || !Positioned(image)) return;
  Timeline* clip = ClipTimeline(player, image->clip);
  // A scale that makes 100 pixels no layout unit leaves the image where it is.
  const int32_t unit = ScaleToLayout(kHundredPixels, 1);
  if (!clip || unit == 0) return;
  // With unit 1000, vspace 8, y 200 and a scroll of 100, this gives 160 + 100 * 2000 / 1000 = 360
  // twips. Multiplying before dividing keeps the fraction until the end.
  const int64_t twips =
      int64_t{image->vspace} * 20 + (int64_t{image->y} - scrolled_height) * kHundredPixels / unit;
  SetTwipsProperty(player, clip, kClipPropertyY, twips);
}

void EditText::RemoveImageClips(InlineImage* image) {
  // The record's pointers are cleared before anything is removed, so code that runs during the
  // removal finds no clip on it. The callers free the record right after.
  CharacterInstance* clips[2] = {image->clip, image->mask};
  image->clip = nullptr;
  image->mask = nullptr;
  // The record is out of the list already: no other record needs telling.
  removing_image_clips_ = true;
  for (CharacterInstance* c : clips) {
    // A clip that no longer has this instance as its parent is left alone. Of the others, those
    // with a timeline go through the player and the rest are removed by depth.
    if (!c || c->parent != instance) continue;
    if (Timeline* clip = ClipTimeline(player, c)) {
      player->RemoveImageClip(clip);
    } else if (instance && instance->display_list) {
      instance->display_list->RemoveObject(instance, c->depth);
    }
  }
  removing_image_clips_ = false;
}

void EditText::UnbindImageClip(CharacterInstance* clip) {
  if (removing_image_clips_) return;
  // The whole list is searched, clips and masks alike, so that no listed record keeps a pointer to
  // a clip that is going away. A cleared clip also makes the next layout place the image again,
  // unless it is unplaceable.
  for (InlineImage* image = images_; image; image = image->next) {
    if (image->clip == clip) image->clip = nullptr;
    if (image->mask == clip) image->mask = nullptr;
  }
}

void EditText::BindImageClip(InlineImage* image, CharacterInstance* clip) {
  // image is only compared until it is found in the list, so a pointer to a record that has since
  // been freed is never followed.
  for (InlineImage* i = images_; i; i = i->next) {
    if (i != image) continue;
    image->clip = clip;
    // The mask keeps showing the new clip through the field.
    if (clip && image->mask && image->mask->parent == instance) PairMask(clip, image->mask);
    return;
  }
}

// ---- Layout ----

bool EditText::SetImageMargins(int32_t line_index, int32_t left, int32_t right) {
  if (line_index < 0) return false;
  if (line_index >= image_margin_count_) {
    // A line beyond the arrays without margins needs no entry, so fields without images allocate
    // nothing here.
    if (left == 0 && right == 0) return true;
    const int64_t wanted = int64_t{line_index} + kMarginGrowth;
    if (wanted > INT32_MAX / 2) return false;
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(wanted);
    auto* l = static_cast<uint16_t*>(allocator_->Alloc(bytes));
    auto* r = static_cast<uint16_t*>(allocator_->Alloc(bytes));
    // Both arrays must exist before either old one is replaced. On failure the old margins and
    // their count stay as they were.
    if (!l || !r) {
      if (l) allocator_->Free(l);
      if (r) allocator_->Free(r);
      return false;
    }
    std::memset(l, 0, bytes);
    std::memset(r, 0, bytes);
    const size_t old = sizeof(uint16_t) * static_cast<size_t>(image_margin_count_);
    if (old) {
      std::memcpy(l, image_left_margins_, old);
      std::memcpy(r, image_right_margins_, old);
    }
    if (image_left_margins_) allocator_->Free(image_left_margins_);
    if (image_right_margins_) allocator_->Free(image_right_margins_);
    image_left_margins_ = l;
    image_right_margins_ = r;
    image_margin_count_ = static_cast<int32_t>(wanted);
  }
  const auto new_left = static_cast<uint16_t>(Clamp(left, 0, kMaxMargin));
  const auto new_right = static_cast<uint16_t>(Clamp(right, 0, kMaxMargin));
  // Only a real change drops the line's measurements, so lines whose margins stay the same are not
  // measured again.
  if (image_left_margins_[line_index] != new_left ||
      image_right_margins_[line_index] != new_right) {
    image_left_margins_[line_index] = new_left;
    image_right_margins_[line_index] = new_right;
    // Its cached placement no longer holds.
    if (TextLine* l = line(line_index)) l->DropMeasurements();
  }
  return true;
}

void EditText::ResetImageMargins() {
  for (int32_t i = 0; i < image_margin_count_; ++i) {
    // Lines that had a margin were measured with it, so their measurements must go before the
    // arrays do.
    if (image_left_margins_[i] || image_right_margins_[i]) {
      if (TextLine* l = line(i)) l->DropMeasurements();
    }
  }
  if (image_left_margins_) allocator_->Free(image_left_margins_);
  if (image_right_margins_) allocator_->Free(image_right_margins_);
  image_left_margins_ = image_right_margins_ = nullptr;
  image_margin_count_ = 0;
}

void EditText::BeginImageTracking(int32_t first_line) {
  // A layout from the top starts with no margins. One that starts further down keeps them, and the
  // loop at the end replays the lines above to rebuild the running totals and the active images.
  if (first_line <= 0) ResetImageMargins();
  image_run_length_ = 0;
  image_run_height_ = 0;
  active_images_ = nullptr;
  next_image_ = images_;
  for (InlineImage* image = images_; image; image = image->next) {
    image->active = false;
    image->laid_out = false;
    image->next_active = nullptr;
  }
  // Images before any text start at the top, beside line 0.
  int32_t left = 0, right = 0;
  InlineImage** tail = &active_images_;
  while (next_image_ && (next_image_->first || next_image_->position <= 0)) {
    InlineImage* image = next_image_;
    next_image_ = image->next;
    image->active = image->laid_out = true;
    image->y = 0;
    *tail = image;
    tail = &image->next_active;
    // Placing comes before the height test because it may fill in the size of a library symbol. An
    // image still without a height gives no margin.
    if (!image->clip) PlaceImage(image);
    if (image->height > 0) {
      int32_t& side = image->align == InlineImage::kRight ? right : left;
      const int64_t margin = BoxWidthTwips(image);
      // Images on the same side do not add up: the widest one sets the margin.
      if (margin > side) side = static_cast<int32_t>(Clamp(margin, 0, kMaxMargin));
    }
  }
  SetImageMargins(0, left, right);
  // The lines above first_line as they stand.
  for (int32_t i = 0; i < first_line && i < line_count_; ++i) TrackImageMargins(i);
}

void EditText::TrackImageMargins(int32_t line_index) {
  TextLine* l = line(line_index);
  if (!l) return;
  // Must be called once for each line, in order, after BeginImageTracking, because the running
  // length and height add up from line to line. Measuring comes first since it supplies the line's
  // count and height, and the result goes to the margins of the line after it.
  MeasureLine(l);
  const int32_t before = image_run_length_;
  image_run_length_ += l->count;
  image_run_height_ += l->height;
  // Images whose space ends this line, or starts the next one, start below it.
  InlineImage** tail = &active_images_;
  while (*tail) tail = &(*tail)->next_active;
  while (next_image_ && next_image_->position <= image_run_length_) {
    InlineImage* image = next_image_;
    next_image_ = image->next;
    if (image->position <= before) continue;
    image->active = image->laid_out = true;
    image->y = image_run_height_;
    *tail = image;
    tail = &image->next_active;
    if (!image->clip) PlaceImage(image);
  }
  int32_t left = 0, right = 0;
  for (InlineImage** link = &active_images_; *link;) {
    InlineImage* image = *link;
    const int64_t bottom =
        int64_t{image->y} +
        ScaleToLayout(static_cast<int32_t>(Clamp(BoxHeightTwips(image), 0, kMaxTwips)), 1);
    // An image without a height leaves the active list too. When its file arrives, OnImageLoaded
    // lays the text out again with the real size.
    if (image->height <= 0 || image_run_height_ >= bottom) {
      image->active = false;
      *link = image->next_active;
      image->next_active = nullptr;
      continue;
    }
    int32_t& side = image->align == InlineImage::kRight ? right : left;
    const int64_t margin = Clamp(BoxWidthTwips(image), 0, kMaxMargin);
    if (margin > side) side = static_cast<int32_t>(margin);
    link = &image->next_active;
  }
  SetImageMargins(line_index + 1, left, right);
}

void EditText::LayoutImages() {
  // Runs after the lines have been tracked, since it relies on laid_out to tell which images were
  // reached. The others go below the whole text.
  const int32_t total = TextHeight();
  for (InlineImage* image = images_; image; image = image->next) {
    // Past the lines laid out (the text's end, or a layout stopped early).
    if (!image->laid_out) {
      image->y = total;
      image->laid_out = true;
      if (!image->clip) PlaceImage(image);
    }
  }
  PositionImages(false);
}

void EditText::PositionImages(bool new_masks) {
  if (!images_) return;
  const int32_t scrolled = ScrolledHeight();
  for (InlineImage* image = images_; image; image = image->next) {
    PlaceImageX(image);
    PlaceImageY(image, scrolled);
    // CreateImageMask redraws an existing mask at the field's present size, so new_masks brings
    // the masks up to date with the field. An image of unknown size is passed over.
    if (new_masks && image->clip && HasGivenSize(image)) CreateImageMask(image);
  }
}

// ---- Points ----

InlineImage* EditText::ImageAtPoint(int32_t x, int32_t y) {
  const int32_t scrolled = ScrolledHeight();
  for (InlineImage* image = images_; image; image = image->next) {
    // The box takes in the space around the image, so a click there counts as well. Points exactly
    // on the edge do not, and where boxes overlap the first image in text order is returned.
    const int64_t w =
        ScaleToLayout(static_cast<int32_t>(Clamp(BoxWidthTwips(image), 0, kMaxTwips)), 0);
    const int64_t h =
        ScaleToLayout(static_cast<int32_t>(Clamp(BoxHeightTwips(image), 0, kMaxTwips)), 1);
    const int64_t left =
        image->align == InlineImage::kRight ? int64_t{text_rect.xmax} - w : int64_t{text_rect.xmin};
    const int64_t top = int64_t{image->y} + text_rect.ymin - scrolled;
    if (x > left && x < left + w && y > top && y < top + h) return image;
  }
  return nullptr;
}

// ---- Loads ----

void EditText::OnImageLoaded(CharacterInstance* clip, int32_t width, int32_t height) {
  const char* name = clip && clip->name ? clip->name->text() : nullptr;
  if (!name) return;
  InlineImage* image = images_;
  // The image is looked up by name and not by clip pointer, and the clip passed in is then stored,
  // so it may differ from the placeholder that was placed.
  while (image && !(image->is_file && image->id && std::strcmp(image->id, name) == 0)) {
    image = image->next;
  }
  if (!image) return;
  image->clip = clip;
  image->loaded = true;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const bool given = HasGivenSize(image);
  const int64_t w = given ? image->width : width;
  const int64_t h = given ? image->height : height;
  DrawRectangle(clip, static_cast<int32_t>(Clamp(w * 20, 0, kMaxTwips)),
                static_cast<int32_t>(Clamp(h * 20, 0, kMaxTwips)), false);
  Timeline* timeline = ClipTimeline(player, clip);
  if (given) {
    CreateImageMask(image);
    // A file of no size keeps its scale rather than dividing by nothing.
    if (timeline && player && width > 0 && height > 0) {
      // The scale is a percentage: a given width of 100 for a file 400 wide is 100 * 100 / 400 =
      // 25. The lines already left room for the given size, so the text is not laid out again
      // here.
      player->SetClipPropertyOf(
          timeline, kClipPropertyXScale,
          FixedNumber(int64_t{image->width} * 100).Div(FixedNumber(int64_t{width})));
      player->SetClipPropertyOf(
          timeline, kClipPropertyYScale,
          FixedNumber(int64_t{image->height} * 100).Div(FixedNumber(int64_t{height})));
    }
    PositionImages(false);
    return;
  }
  // The real size must be stored before Relayout, which works out the margins from it. Once both
  // are positive HasGivenSize is true, so a later file loaded into this image is scaled to this
  // size.
  image->width = width;
  image->height = height;
  GetBounds();
  CreateImageMask(image);
  ResetImageMargins();
  for (InlineImage* i = images_; i; i = i->next) i->active = false;
  Relayout(0);
  last_max_scroll = GetMaxScroll();
  PositionImages(false);
}

// ---- Text changes ----

void EditText::RemoveImagesInRange(int32_t begin, int32_t end) {
  const int32_t removed = end - begin;
  if (removed <= 0) return;
  for (InlineImage** link = &images_; *link;) {
    InlineImage* image = *link;
    // The range includes begin and leaves out end. Removing 5 to 8 drops images at 5, 6 and 7,
    // while one at 8 moves to 5 and one at 10 to 7.
    if (image->position >= begin && image->position < end) {
      *link = image->next;
      RemoveImageClips(image);
      FreeImage(image);
      continue;
    }
    if (image->position >= end) image->position -= removed;
    link = &image->next;
  }
  // Both may point to a record just freed. Tracking finds no more images until BeginImageTracking
  // sets them again.
  next_image_ = nullptr;
  active_images_ = nullptr;
}

void EditText::RemoveAllImages() {
  while (images_) {
    InlineImage* image = images_;
    // Each record leaves the list before its clips are removed, so the list stays valid if it is
    // walked during the removal.
    images_ = image->next;
    RemoveImageClips(image);
    FreeImage(image);
  }
  next_image_ = nullptr;
  active_images_ = nullptr;
  ResetImageMargins();
}

void EditText::ShiftImages(int32_t position, int32_t n) {
  if (n <= 0) return;
  for (InlineImage* image = images_; image; image = image->next) {
    // An image exactly at the insertion point moves behind the new text: inserting 3 characters at
    // 5 takes an image at 5 to 8 and leaves one at 4. The order of the list does not change.
    if (image->position >= position) image->position += n;
  }
}
