/*
 * Builds a URL record whose five text buffers share one allocator; construction ends in the same
 * Clear that empties it later.
 */
#include "player/core/url.h"

URL::URL(Allocator* allocator)
    : full_(allocator, kGrowthBits),
      extra_(allocator, kGrowthBits),
      host_(allocator, kGrowthBits),
      path_(allocator, kGrowthBits),
      scheme_(allocator, kGrowthBits),
      allocator_(allocator) {
  Clear();
}

void URL::Clear() {
  full_.Clear();
  extra_.Clear();
  host_.Clear();
  path_.Clear();
  scheme_.Clear();
  kind_ = kFile;
  port_ = 80;
  converted_ = 0;
  code_page_ = 0;
}
