// Shape and button tags: the input (after a byte that chooses DefineShape,
// DefineShape3, DefineMorphShape, DefineButton or DefineButton2) is the
// tag's body after its character id. A shape is placed on the stage, drawn,
// moved and (a morph) drawn at another ratio. A button's records stand over
// a fixed shape; the same bytes also serve as its DefineButtonCxform and
// DefineButtonSound bodies, and the button is hit tested, taken through
// every state and event, and asked for its sounds and key-press actions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/structure_mutator.h"
#include "tests/support/engine/button_workout.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr uint16_t kTagDefineMorphShape = 46;
constexpr uint16_t kShapeId = 1;
constexpr uint16_t kButtonId = 2;

void PlayShape(uint16_t code, const uint8_t* data, size_t size) {
  swftest::Bytes body = {kShapeId, 0};
  body.insert(body.end(), data, data + size);
  swftest::Movie movie(6);
  movie.Tag(code, body);
  movie.PlaceObject2(kShapeId, 1).SetRatio(0).At(200, 200);
  movie.ShowFrame();
  movie.MoveObject2(1).SetRatio(0x8000).SetMatrix(swftest::Matrix::Translate(-300, 100));
  movie.ShowFrame();
  movie.MoveObject2(1).SetRatio(0xFFFF);
  movie.ShowFrame();
  fuzzhost::PlayMovie(movie.Finish());
}

void PlayButton(uint16_t code, const uint8_t* data, size_t size) {
  swftest::Bytes body = {kButtonId, 0};
  body.insert(body.end(), data, data + size);
  // SWF 8: filter lists and blend modes are read.
  swftest::Movie movie(8);
  movie.DefineShape(kShapeId, swftest::Shape::FilledRect(0, 0, 2000, 2000, swftest::RGBA(255, 0, 0)));
  movie.Tag(code, body);
  movie.Tag(swftest::kTagDefineButtonCxform, body);
  movie.Tag(swftest::kTagDefineButtonSound, body);
  movie.PlaceObject2(kButtonId, 1).At(400, 400);
  movie.ShowFrame();
  movie.ShowFrame();
  enginetest::EngineDriver driver(fuzzhost::Options());
  if (!driver.ok()) return;
  driver.ShortenTimeLimits();
  if (!driver.Load(movie.Finish())) return;
  driver.Step();
  enginetest::WorkOutButtons(&driver);
}

}  // namespace

DV_FUZZ_STRUCTURE_MUTATOR(fuzzmut::Layout::kShape)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kCodes[] = {swftest::kTagDefineShape, swftest::kTagDefineShape3,
                                    kTagDefineMorphShape, swftest::kTagDefineButton,
                                    swftest::kTagDefineButton2};
  const uint16_t code = kCodes[data[0] % 5];
  if (code == swftest::kTagDefineButton || code == swftest::kTagDefineButton2) {
    PlayButton(code, data + 1, size - 1);
  } else {
    PlayShape(code, data + 1, size - 1);
  }
  return 0;
}
