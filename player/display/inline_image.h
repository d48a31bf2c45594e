// One img element of an HTML field: a clip placed inside the field's display
// object (a library symbol, or a file loaded by URL into a placeholder
// clip), clipped by a mask clip to the field and floated to its left or
// right edge, so that the lines beside it get a wider margin. The text
// holds one 2-pixel space cell where the element was written.
#ifndef PLAYER_DISPLAY_INLINE_IMAGE_H_
#define PLAYER_DISPLAY_INLINE_IMAGE_H_

#include <cstdint>

class CharacterInstance;

struct InlineImage {
  enum Align : int32_t { kLeft = 0, kRight = 1 };

  InlineImage* next;         // the field's list, in text order
  InlineImage* next_active;  // the images imposing margins during a layout
  int32_t position;          // the cell of its space
  char* source;              // owned; the texts below owned or null
  char* alt;
  char* id;  // the image clip's instance name
  char* link;
  char* target;
  bool is_file;      // loaded by URL into the placeholder clip
  bool loaded;       // the file has arrived
  bool first;        // stands before any text
  bool active;       // still widens the margins of the lines laid out
  bool laid_out;     // y was set by the layout that runs
  bool unplaceable;  // no symbol of its name, or no depth left: not tried again
  int32_t align;
  // Pixels, never negative; width and height 0 while not known.
  int32_t width;
  int32_t height;
  int32_t hspace;
  int32_t vspace;
  int32_t y;  // top, in layout units from the top of the text
  CharacterInstance* clip;
  CharacterInstance* mask;
};

#endif  // PLAYER_DISPLAY_INLINE_IMAGE_H_
