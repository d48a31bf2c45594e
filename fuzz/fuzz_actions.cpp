// Hostile bytecode: the input (after a version byte) is the body of a
// DoAction tag in a small movie with a named clip on the stage, so the
// interpreter, the conversions and the class library run on it for a few
// frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/structure_mutator.h"
#include "tests/support/swf_builder.h"

DV_FUZZ_STRUCTURE_MUTATOR(fuzzmut::Layout::kActions)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Versions 5 to 8: every ActionScript 1/2 rule set.
  swftest::Movie movie(5 + data[0] % 4);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 400, 400, swftest::RGBA{255, 0, 0, 255}));
  swftest::Sprite& clip = movie.DefineSprite(2);
  clip.PlaceObject(1, 1).ShowFrame().ShowFrame();
  movie.PlaceObject2(2, 1).SetName("clip");
  movie.Tag(swftest::kTagDoAction, swftest::Bytes(data + 1, data + size));
  movie.ShowFrame().ShowFrame();
  fuzzhost::PlayMovie(movie.Finish());
  return 0;
}
