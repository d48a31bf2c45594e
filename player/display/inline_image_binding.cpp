// The display list's side of the inline images of text fields: a clip
// loaded into an image's clip replaces it at the same depth and takes over
// its record, and a clip that goes leaves no record pointing at it.
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"
#include "player/display/inline_image.h"

InlineImage* DisplayList::FindInlineImageAtDepth(CharacterInstance* field, int32_t depth) {
  DisplayTextField* text = field ? field->text_field : nullptr;
  if (!text || !text->GetInlineImages()) return nullptr;
  CharacterInstance* child = field->first_child;
  while (child && child->depth < depth) child = child->next_sibling;
  if (!child || child->depth != depth || (child->flags & CharacterInstance::kUnderConstruction)) {
    return nullptr;
  }
  for (InlineImage* image = text->GetInlineImages(); image; image = image->next) {
    if (image->clip == child) return image;
  }
  return nullptr;
}

void DisplayList::UnbindInlineImage(CharacterInstance* instance) {
  CharacterInstance* parent = instance ? instance->parent : nullptr;
  if (parent && parent->text_field) parent->text_field->UnbindImageClip(instance);
}
