// Shape tags: the input (after a byte that chooses DefineShape, DefineShape3
// or DefineMorphShape) is the tag's body after its character id. The shape
// is placed on the stage, drawn, moved and (a morph) drawn at another ratio.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr uint16_t kTagDefineMorphShape = 46;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kCodes[] = {swftest::kTagDefineShape, swftest::kTagDefineShape3,
                                    kTagDefineMorphShape};
  const uint16_t code = kCodes[data[0] % 3];
  swftest::Bytes body = {1, 0};  // character id 1
  body.insert(body.end(), data + 1, data + size);
  swftest::Movie movie(6);
  movie.Tag(code, body);
  movie.PlaceObject2(1, 1).SetRatio(0).At(200, 200);
  movie.ShowFrame();
  movie.MoveObject2(1).SetRatio(0x8000).SetMatrix(swftest::Matrix::Translate(-300, 100));
  movie.ShowFrame();
  movie.MoveObject2(1).SetRatio(0xFFFF);
  movie.ShowFrame();
  fuzzhost::PlayMovie(movie.Finish());
  return 0;
}
