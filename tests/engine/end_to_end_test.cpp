// Movies built in code played by the engine driver through the real player:
// movie loading, the frame entry, the interpreter, the display list, the
// render traversal and the rasterizer, into a 320 x 240 RGB565 buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/runtime/engine_error_report.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_test_util.h"

namespace {

using enginetest::EngineDriver;
using swftest::CxForm;
using swftest::Matrix;
using swftest::RGBA;

using swftest::kTw;

swftest::Shape Square(int32_t x, int32_t y, int32_t size, RGBA color) {
  return swftest::Shape::FilledRect(x * kTw, y * kTw, (x + size) * kTw, (y + size) * kTw, color);
}

std::vector<uint8_t> Bytes(const swftest::Movie& movie) { return movie.Finish(); }

TEST(EndToEnd, BackgroundFillsTheWholeFrame) {
  swftest::Movie movie(6);
  movie.Background({0x33, 0x66, 0x99});
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  const uint16_t status = driver.Step();
  EXPECT_EQ(1, status & 1) << "the frame buffer was updated";
  for (int32_t y = 0; y < driver.height(); ++y) {
    for (int32_t x = 0; x < driver.width(); ++x) ASSERT_EQ(0x3333, driver.Pixel(x, y)) << x << "," << y;
  }
  ASSERT_EQ(1u, driver.host().painted.size());
  ASSERT_EQ(1u, driver.host().painted[0].size());
  EXPECT_EQ(320, driver.host().painted[0][0].xmax);
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(EndToEnd, ColourTransformsOfPlacedShapes) {
  struct Case {
    const char* name;
    RGBA color;
    CxForm cxform;
    uint16_t want;
  } cases[] = {
      {"multipliers 512, 256, 128", RGBA(32, 64, 96), CxForm::Multiply(512, 256, 128), 0x4206},
      {"red at alpha multiplier 128 on white", RGBA(255, 0, 0), CxForm::Multiply(256, 256, 256, 128),
       0xFC10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.DefineShape(1, Square(100, 80, 60, c.color));
    movie.PlaceObject2(1, 1).SetCxForm(c.cxform);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(c.want, driver.Pixel(130, 110)) << "the centre of the square";
    EXPECT_EQ(0xFFFF, driver.Pixel(10, 10)) << "the white background";
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

TEST(EndToEnd, DoActionTracesAppearInTheDriverOutput) {
  swftest::Movie movie(6);
  movie.DoAction().Push("first frame").Trace().Push(6, 7).Multiply().Trace();
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Step();
  EXPECT_EQ((std::vector<std::string>{"first frame", "42"}), driver.TakeTraces());
  driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty()) << "the frame's actions ran once";
}

// ActionScript 3 content after a frame's code resets the movie, whose data
// goes: the code queued out of it does not run (it read the freed data).
TEST(EndToEnd, CodeQueuedBeforeScriptThreeContentIsDroppedWithTheMovie) {
  for (uint16_t code : {72, 86}) {
    SCOPED_TRACE(code);
    swftest::Movie movie(8);
    movie.DoAction().Push("one").Trace();
    movie.ShowFrame();
    movie.DoAction().Push("two").Trace();
    movie.Tag(code, swftest::Bytes{0, 0, 0, 0});
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ((std::vector<std::string>{"one"}), driver.TakeTraces());
    driver.Step();
    driver.Step();
    EXPECT_TRUE(driver.TakeTraces().empty());
  }
}

TEST(EndToEnd, AShapeMovedEachFrameRepaintsOnlyItsDirtyRectangles) {
  // The timeline moves the square 8 pixels to the right in every frame.
  constexpr int kMoves = 10;
  swftest::Movie movie(6);
  movie.Background({0, 0, 0});
  movie.DefineShape(1, Square(0, 0, 20, RGBA(0, 255, 0)));
  movie.PlaceObject2(1, 1).At(20 * kTw, 100 * kTw);
  movie.ShowFrame();
  for (int frame = 1; frame <= kMoves; ++frame) {
    movie.MoveObject2(1).At((20 + 8 * frame) * kTw, 100 * kTw);
    movie.ShowFrame();
  }
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Step();
  ASSERT_EQ(0x07E0, driver.Pixel(30, 110));
  // Pixels far from the square that no repaint may touch.
  driver.SetPixel(300, 10, 0x1234);
  driver.SetPixel(5, 230, 0x4321);
  driver.SetPixel(200, 110, 0x5678);
  for (int frame = 1; frame <= kMoves; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(1, driver.Step() & 1);
    const int32_t left = 20 + 8 * frame;
    EXPECT_EQ(0x07E0, driver.Pixel(left + 10, 110));
    EXPECT_EQ(0x07E0, driver.Pixel(left, 100)) << "the top left corner";
    EXPECT_EQ(0x0000, driver.Pixel(left - 2, 110)) << "the old place is repainted";
    const std::vector<IntRect>& painted = driver.host().painted.back();
    ASSERT_FALSE(painted.empty());
    for (const IntRect& r : painted) {
      EXPECT_GE(r.xmin, left - 8 - 3);
      EXPECT_LE(r.xmax, left + 20 + 3);
      EXPECT_GE(r.ymin, 100 - 3);
      EXPECT_LE(r.ymax, 120 + 3);
    }
    const IntRect& bounds = driver.host().update_rects.back();
    EXPECT_LE(bounds.xmin, left - 8);
    EXPECT_GE(bounds.xmax, left + 20);
  }
  EXPECT_EQ(0x1234, driver.Pixel(300, 10));
  EXPECT_EQ(0x4321, driver.Pixel(5, 230));
  EXPECT_EQ(0x5678, driver.Pixel(200, 110));
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(EndToEnd, TheStageIsMappedOntoTheDisplayByTheScaleMode) {
  // A 160 x 120 stage on the 320 x 240 display, with a white square at
  // 10..20 pixels of the stage on black.
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t x0, x1, y0, y1;  // where the square lands on the display
  } cases[] = {
      {"show all doubles it", 0, 20, 40, 20, 40},
      {"no scale keeps its size, centred", 3, 90, 100, 70, 80},
      {"no scale aligned top left", 3 | 0x10 | 0x40, 10, 20, 10, 20},
      {"no scale aligned bottom right", 3 | 0x20 | 0x80, 170, 180, 130, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(160, 120));
    movie.Background({0, 0, 0});
    movie.DefineShape(1, Square(10, 10, 10, RGBA(255, 255, 255)));
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.scale_flags = c.flags;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(0xFFFF, driver.Pixel(c.x0, c.y0));
    EXPECT_EQ(0xFFFF, driver.Pixel(c.x1 - 1, c.y1 - 1));
    EXPECT_EQ(0x0000, driver.Pixel(c.x0 - 1, c.y0));
    EXPECT_EQ(0x0000, driver.Pixel(c.x1, c.y0));
    EXPECT_EQ(0x0000, driver.Pixel(c.x0, c.y1));
  }
}

TEST(EndToEnd, NothingChangedNothingPainted) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Square(10, 10, 30, RGBA(0, 0, 255)));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame().ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  EXPECT_EQ(1, driver.Step() & 1);
  driver.SetPixel(20, 20, 0x1111);
  EXPECT_EQ(0, driver.Step() & 1) << "no update reported";
  EXPECT_EQ(0x1111, driver.Pixel(20, 20));
  ASSERT_EQ(2u, driver.host().painted.size());
  EXPECT_TRUE(driver.host().painted[1].empty());
}

TEST(EndToEnd, AntialiasedShapesAtEachLevel) {
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    swftest::Movie movie(8);
    swftest::Shape triangle;
    triangle.SetFill1(triangle.AddFill(RGBA(0, 0, 0)))
        .MoveTo(20 * kTw, 20 * kTw)
        .LineTo(300 * kTw, 20 * kTw)
        .LineTo(20 * kTw, 220 * kTw)
        .LineTo(20 * kTw, 20 * kTw);
    movie.DefineShape(1, triangle);
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.antialias_level = level;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(0x0000, driver.Pixel(40, 40));
    EXPECT_EQ(0xFFFF, driver.Pixel(250, 200));
    int partial = 0;
    for (int32_t x = 0; x < driver.width(); ++x) {
      const uint16_t p = driver.Pixel(x, 120);
      if (p != 0 && p != 0xFFFF) ++partial;
    }
    if (level == 0) {
      EXPECT_EQ(0, partial);
    } else {
      EXPECT_GT(partial, 0) << "the slanted edge is blended";
    }
  }
}

TEST(EndToEnd, MovieDataComesFromHostMemoryUnits) {
  swftest::Movie movie(6);
  movie.Tag(77, swftest::Bytes(70000, 'x'));  // a large metadata tag
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_EQ(0, driver.host().host_units_taken);
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Run(2);
  // The copy of the movie lies in 32 KB units the host handed out.
  EXPECT_GE(driver.host().host_units_taken, 3);
  EXPECT_EQ(0, driver.host().host_units_returned);
}

// The corrupt-data report of a run: every error the host was told is corrupt
// data, there was one, and a step's status carried the error bit.
void ExpectReportedCorrupt(const EngineDriver& driver, uint16_t statuses) {
  ASSERT_FALSE(driver.host().errors.empty()) << "no error reported";
  for (int code : driver.host().errors) EXPECT_EQ(EI_CorruptSWFDataError, code);
  EXPECT_EQ(EI_FrameBufferNotUpdatedWithError, statuses & EI_FrameBufferNotUpdatedWithError)
      << "no step status carried the error bit";
}

// Steps the driver three times; the statuses ORed.
uint16_t RunThree(EngineDriver* driver) {
  uint16_t statuses = 0;
  for (int i = 0; i < 3; ++i) statuses = static_cast<uint16_t>(statuses | driver->Step());
  return statuses;
}

// A shape body: the id, the bounds of the test square, then the styles and
// records given.
swftest::Bytes ShapeBody(uint16_t id, const swftest::Bytes& styles_and_records) {
  swftest::Writer w;
  w.U16(id);
  swftest::WriteRect(w, Square(10, 10, 30, RGBA(0, 0, 255)).bounds());
  w.Append(styles_and_records);
  return w.Take();
}

TEST(EndToEnd, CorruptMoviesAreRefusedOrReportedNotCrashed) {
  {
    EngineDriver driver;
    EXPECT_FALSE(driver.Load(std::vector<uint8_t>{'F', 'W', 'S'}));
    EXPECT_FALSE(driver.Load(std::vector<uint8_t>(64, 0x41)));
  }
  // Movies whose header and file length are right and whose first frame
  // defines and places a broken square; the movie ends a few bytes after it,
  // so whatever reads on runs off the data.
  const swftest::Shape good = Square(10, 10, 30, RGBA(0, 0, 255));
  swftest::Shape two_fills;  // selects fill 3 of 2
  two_fills.AddFill(RGBA(255, 0, 0));
  two_fills.AddFill(RGBA(0, 0, 255));
  two_fills.SetFill1(3).Rectangle(10 * kTw, 10 * kTw, 40 * kTw, 40 * kTw);
  swftest::Shape two_lines;  // selects line 3 of 2
  two_lines.AddLine(20, RGBA(255, 0, 0));
  two_lines.AddLine(20, RGBA(0, 0, 255));
  two_lines.SetLine(3).Rectangle(10 * kTw, 10 * kTw, 40 * kTw, 40 * kTw);
  swftest::Shape gradient;  // 15 stops announced, none there
  gradient.SetFill1(gradient.AddRawFill(swftest::Bytes{0x10, 0x00, 0x0F}))
      .Rectangle(10 * kTw, 10 * kTw, 40 * kTw, 40 * kTw);
  const swftest::Bytes good_body = ShapeBody(1, good.EncodeStylesAndRecords(1));
  swftest::Writer past_file;  // a long header 100 bytes longer than the body
  swftest::WriteTagHeader(past_file, swftest::kTagDefineShape,
                          static_cast<uint32_t>(good_body.size() + 100), true);
  past_file.Append(good_body);
  swftest::Writer negative;  // a long header with a negative length
  swftest::WriteTagHeader(negative, swftest::kTagDefineShape, 0xFFFFFFFFu, true);
  negative.Append(good_body);
  struct Case {
    const char* name;
    uint16_t code;           // of the shape tag, 0: raw bytes
    swftest::Bytes payload;  // the shape body, or the raw tag
  } cases[] = {
      {"fill count beyond the data", swftest::kTagDefineShape2,
       ShapeBody(1, swftest::Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00})},
      {"line count beyond the data", swftest::kTagDefineShape2,
       ShapeBody(1, swftest::Bytes{0x00, 0xFF, 0xFF, 0xFF, 0x00})},
      {"fill index beyond the fill count", swftest::kTagDefineShape,
       ShapeBody(1, two_fills.EncodeStylesAndRecords(1))},
      {"line index beyond the line count", swftest::kTagDefineShape,
       ShapeBody(1, two_lines.EncodeStylesAndRecords(1))},
      {"gradient stops past the data", swftest::kTagDefineShape,
       ShapeBody(1, gradient.EncodeStylesAndRecords(1))},
      {"tag length past the file", 0, past_file.Take()},
      {"negative tag length", 0, negative.Take()},
  };
  {
    SCOPED_TRACE("the unbroken movie");
    swftest::Movie movie(6);
    movie.Tag(swftest::kTagDefineShape, good_body);
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    EXPECT_EQ(EI_FrameBufferUpdated, RunThree(&driver));
    EXPECT_TRUE(driver.host().errors.empty());
    EXPECT_EQ(0x001F, driver.Pixel(20, 20));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    if (c.code) {
      movie.Tag(c.code, c.payload);
    } else {
      movie.RawBytes(c.payload);
    }
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie))) << "the header is sound";
    ExpectReportedCorrupt(driver, RunThree(&driver));
  }
}

// A shape whose tag ends before its records do (the tag's length written
// for the cut body): the shape reads no further than its tag, so every cut
// is corrupt data, whatever the bytes of the tags after it would read as.
TEST(EndToEnd, AShapeCutInsideItsTagIsReportedAsCorrupt) {
  const swftest::Shape square = Square(10, 10, 30, RGBA(0, 0, 255));
  const swftest::Bytes whole = ShapeBody(1, square.EncodeStylesAndRecords(1));
  // The records begin after the id, the bounds and 7 bytes of styles (one
  // solid fill, no line, the bit counts); cut anywhere from the second
  // record byte on.
  const size_t records = whole.size() - (square.EncodeStylesAndRecords(1).size() - 7);
  int cuts = 0;
  for (size_t keep = records + 1; keep < whole.size(); ++keep) {
    SCOPED_TRACE("shape body cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()));
    swftest::Movie movie(6);
    movie.Tag(swftest::kTagDefineShape, swftest::Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
    // Tags whose bytes read as more records and an end record.
    movie.PlaceObject2(1, 1);
    movie.Tag(77, swftest::Bytes(16, 0));
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    ExpectReportedCorrupt(driver, RunThree(&driver));
    ++cuts;
  }
  EXPECT_GE(cuts, 3);
}

// A movie cut inside a tag, with a header whose file length says so: the
// tag runs past the end of the file. Cut at a tag boundary (before its
// first frame is complete, or before its End tag) or inside a tag header,
// the whole file is there and its next tag never comes: corrupt data too.
TEST(EndToEnd, MoviesCutInsideATagAreReportedAsCorrupt) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Square(10, 10, 30, RGBA(0, 0, 255)));
  // A long header, to be cut in its length word too.
  movie.Tag(77, swftest::Bytes(8, 'm'), true);
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  const std::vector<uint8_t> bytes = Bytes(movie);
  const size_t rect_bytes = (5 + 4 * (bytes[8] >> 3) + 7) / 8;
  int inside = 0, headers = 0, boundaries = 0;
  // The movie cut to its first n bytes, its file length saying so.
  auto expect_cut_reported = [&bytes](size_t n) {
    std::vector<uint8_t> broken(bytes.begin(), bytes.begin() + static_cast<long>(n));
    broken[4] = static_cast<uint8_t>(n);
    broken[5] = static_cast<uint8_t>(n >> 8);
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(broken)) << "the header is sound";
    ExpectReportedCorrupt(driver, RunThree(&driver));
  };
  swftest::TagHeader tag;
  for (size_t pos = 8 + rect_bytes + 4; swftest::ReadTagHeader(bytes, pos, &tag);
       pos = tag.body + tag.length) {
    for (size_t cut = pos + 1; cut < tag.body; ++cut) {
      SCOPED_TRACE("tag " + std::to_string(tag.code) + " header cut " + std::to_string(cut));
      expect_cut_reported(cut);
      ++headers;
    }
    for (size_t cut = tag.body + 1; cut < tag.body + tag.length; ++cut) {
      SCOPED_TRACE("tag " + std::to_string(tag.code) + " cut " + std::to_string(cut));
      expect_cut_reported(cut);
      ++inside;
    }
    const size_t boundary = tag.body + tag.length;
    if (boundary < bytes.size()) {
      SCOPED_TRACE("cut at the end of tag " + std::to_string(tag.code));
      expect_cut_reported(boundary);
      ++boundaries;
    }
  }
  EXPECT_GE(inside, 30) << "the shape and the placement were cut";
  EXPECT_EQ(headers, 4 + 5) << "each short header once, the long one five times";
  EXPECT_EQ(boundaries, 4) << "after the shape, the long tag, the placement, the frame";
}

// The whole movie, End tag and all, reports nothing.
TEST(EndToEnd, AWholeMovieReportsNothing) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Square(10, 10, 30, RGBA(0, 0, 255)));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Run(5);
  EXPECT_TRUE(driver.host().errors.empty());
  EXPECT_EQ(0x001F, driver.Pixel(20, 20));
}

}  // namespace
