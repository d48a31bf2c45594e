/*
 * Walks a filter list only to find where it ends, skipping each filter by the size its id implies,
 * so the data after the list is read from the right byte.
 */
#include "player/display/filter_list.h"

#include "player/script/swf_reader.h"

namespace {

enum : int {
  kDropShadow = 0,
  kBlur = 1,
  kGlow = 2,
  kBevel = 3,
  kGradientGlow = 4,
  kConvolution = 5,
  kColorMatrix = 6,
  kGradientBevel = 7,
};

}  // namespace

int32_t SkipFilterList(SwfReader* r) {
  int count = r->ReadU8();
  for (int i = 0; i < count; ++i) {
    const int id = r->ReadU8();
    // A list cut off by the end of the data ends there, not in zero filters.
    if (!r->Ok()) break;
    switch (id) {
      case kDropShadow:
        r->Skip(4 + 18 + 1);
        break;
      case kBlur:
        r->Skip(8 + 1);
        break;
      case kGlow:
        r->Skip(4 + 10 + 1);
        break;
      case kBevel:
        r->Skip(4 + 4 + 18 + 1);
        break;
      case kGradientGlow:
      case kGradientBevel: {
        int32_t n = r->ReadU8();
        // Four bytes of colour and one of ratio per stop, then 19 fixed bytes: 3 stops skip 34.
        r->Skip(4 * n + n + 18 + 1);
        break;
      }
      case kConvolution: {
        int32_t x = r->ReadU8();
        int32_t y = r->ReadU8();
        // A 3 by 3 matrix skips 8 + 36 + 4 + 1 = 49 bytes.
        r->Skip(8 + 4 * x * y + 4 + 1);
        break;
      }
      case kColorMatrix:
        r->Skip(80);
        break;
      default:
        break;
    }
  }
  return r->Position();
}
