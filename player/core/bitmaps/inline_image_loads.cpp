// The player's side of the inline images of text fields: a movie whose
// root sits in a text field (a file loaded into an image's clip) tells the
// field its size once its first frame shows, and a clip loaded into an
// image's place takes over the image.
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/inline_image.h"
#include "player/text/edit_text.h"

void CorePlayer::NotifyInlineImageMovie(Movie* movie) {
  CharacterInstance* root = movie ? movie->own_instance : nullptr;
  CharacterInstance* parent = root ? root->parent : nullptr;
  EditText* field = EditText::Of(parent);
  if (!field || !field->GetInlineImages()) return;
  // Pixels of the frame, widened first: a frame may be any size.
  int64_t width = (int64_t{movie->frame_rect.xmax} - movie->frame_rect.xmin) / 20;
  int64_t height = (int64_t{movie->frame_rect.ymax} - movie->frame_rect.ymin) / 20;
  if (movie->image_scale_factor > 0) {
    width *= movie->image_scale_factor;
    height *= movie->image_scale_factor;
  }
  constexpr int64_t kMaxPixels = 0x7FFFFFF;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < 0 ? 0 : v > kMaxPixels ? kMaxPixels : v);
  };
  field->OnImageLoaded(root, clamp(width), clamp(height));
}

void* CorePlayer::FindInlineImageAtDepth(CharacterInstance* parent, int32_t depth) {
  return display_list()->FindInlineImageAtDepth(parent, depth);
}

void CorePlayer::BindInlineImage(void* image, CharacterInstance* instance) {
  CharacterInstance* field = instance ? instance->parent : nullptr;
  if (!image || !field || !field->text_field) return;
  EditText::Of(field)->BindImageClip(static_cast<InlineImage*>(image), instance);
}
