// hitTest(x, y, true) in the player program, at each quality it is started
// with: the movie's traces answer for the stage points they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/shape_hit_movie.h"

namespace {

using ShapeHitProgram = ProgramTest;

TEST_F(ShapeHitProgram, TheShapeFormTestsThePointItIsGiven) {
  for (int version : {6, 8}) {
    const swftest::Bytes bytes = swftest::ShapeHitMovie(version);
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/hits.swf", bytes.data(), bytes.size()));
    for (const char* quality : {"0", "1", "2"}) {
      SCOPED_TRACE(testing::Message() << "SWF " << version << ", quality " << quality);
      ChildProgram child;
      ASSERT_TRUE(PlayUntil(&child, {"-q", quality, "-l", "1023", "-i", "/usr/widgets/hits.swf"},
                            "TRACE: probed\n"))
          << child.Err();
      EXPECT_EQ(ProgramTraces(child.Err()), swftest::ShapeHitAnswers()) << child.Err();
    }
  }
}

}  // namespace
