// The host's view of the stage through a real instance and its engine:
// zoom, pan and rotation on the display list's view matrix, points mapped
// between screen and movie, the instance's transform queue run before a
// frame, and the configured screen rotation applied once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "player/display/display_list.h"
#include "player/host/platform_player.h"
#include "player/runtime/fixed_matrix.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int32_t kOne = 0x10000;

swftest::Bytes EmptyStageMovie() {
  swftest::Movie movie(6);
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

class ViewTransformTest : public ClientTest {
 protected:
  // A master whose movie has started.
  ClientObject* Started(int rotation = 0) {
    ClientSettings* s = new ClientSettings;
    s->master = true;
    s->screen_rotate = rotation;
    ClientObject* c = new ClientObject(s);
    if (!GiveMovie(c, EmptyStageMovie())) return nullptr;
    c->DoPlayAndUpdate();
    return c;
  }
  static const FixedMatrix& View(ClientObject* c) {
    return c->GetPlatformPlayer()->display_list()->view_matrix();
  }
  static std::string Text(const FixedMatrix& m) {
    return std::to_string(m.a) + " " + std::to_string(m.b) + " " + std::to_string(m.c) + " " +
           std::to_string(m.d) + " " + std::to_string(m.tx) + " " + std::to_string(m.ty);
  }
};

TEST_F(ViewTransformTest, ZoomStaysWithinItsLimitsAndKeepsTheCentre) {
  ClientObject* c = Started();
  ASSERT_NE(c, nullptr);
  ZQ_Object* h = c->handle();
  const std::string identity = Text(View(c));
  EXPECT_EQ(CallEI_CanZoom(h), 1);
  EXPECT_EQ(CallEI_Scale(h, kOne, 5 * kOne, 5 * kOne), 1) << "1.0 changes nothing";
  EXPECT_EQ(Text(View(c)), identity);

  // Twice about (100, 50): that point stays, the origin moves away from it.
  ASSERT_EQ(CallEI_Scale(h, 2 * kOne, 100 * kOne, 50 * kOne), 1);
  const FixedMatrix& v = View(c);
  EXPECT_EQ(v.a, 2 * kOne);
  EXPECT_EQ(v.d, 2 * kOne);
  EXPECT_EQ(v.tx, -100);
  EXPECT_EQ(v.ty, -50);
  CallEI_ResetView(h);
  EXPECT_EQ(Text(View(c)), identity);

  Log();
  ASSERT_EQ(CallEI_Scale(h, 0x200000, 0, 0), 1) << "from 1.0 up to 32";
  EXPECT_EQ(CallEI_Scale(h, 0x18000, 0, 0), 0) << "past 32";
  EXPECT_NE(Log().find("- considered too close or too far\n"), std::string::npos);
  EXPECT_EQ(View(c).a, 0x200000);
  EXPECT_EQ(CallEI_Scale(h, 0x7FFFFFFF, 0, 0), 0);
  EXPECT_NE(Log().find("- rejected due to overflow\n"), std::string::npos);
  EXPECT_EQ(CallEI_Scale(h, 0x8000, 0, 0), 1) << "back down is allowed";
  EXPECT_EQ(View(c).a, 0x100000);
}

TEST_F(ViewTransformTest, PanAndRotationAndThePointMappings) {
  ClientObject* c = Started();
  ASSERT_NE(c, nullptr);
  ZQ_Object* h = c->handle();
  ASSERT_EQ(CallEI_Pan(h, 10 * kOne, -4 * kOne), 1);
  EXPECT_EQ(View(c).tx, 10);
  EXPECT_EQ(View(c).ty, -4);
  EXPECT_EQ(CallEI_Pan(h, 32758 * kOne, 0), 0) << "tx 32,768 is too far";
  EXPECT_EQ(View(c).tx, 10);
  EXPECT_EQ(CallEI_Pan(h, 32757 * kOne, 0), 1);
  CallEI_ResetView(h);

  // Two steps of 45 degrees are exactly the 90-degree linear part.
  ASSERT_EQ(CallEI_Rotate(h, 45 * kOne, 160 * kOne, 120 * kOne), 1);
  ASSERT_EQ(CallEI_Rotate(h, 45 * kOne, 160 * kOne, 120 * kOne), 1);
  FixedMatrix quarter;
  MatrixFromRotation(90 * kOne, &quarter);
  const FixedMatrix& v = View(c);
  EXPECT_EQ(std::vector<int32_t>({v.a, v.b, v.c, v.d}),
            std::vector<int32_t>({quarter.a, quarter.b, quarter.c, quarter.d}));

  // Movie to screen and back lands near the start.
  for (const auto& p : {std::make_pair(10, 20), std::make_pair(300, 7), std::make_pair(160, 120)}) {
    int32_t sx = 0, sy = 0, mx = 0, my = 0;
    ASSERT_EQ(CallEI_MovieToScreen(h, p.first * kOne, p.second * kOne, &sx, &sy), 1);
    ASSERT_EQ(CallEI_ScreenToMovie(h, sx, sy, &mx, &my), 1);
    EXPECT_NEAR(mx / 65536.0, p.first, 1.0) << p.first << "," << p.second;
    EXPECT_NEAR(my / 65536.0, p.second, 1.0) << p.first << "," << p.second;
  }
  // With the quarter turn about the centre, the movie's top-left corner is
  // on the screen's right.
  int32_t sx = 0, sy = 0;
  ASSERT_EQ(CallEI_MovieToScreen(h, 0, 0, &sx, &sy), 1);
  EXPECT_NEAR(sx, 280, 1);
  EXPECT_NEAR(sy, -40, 1);
  EXPECT_EQ(CallEI_MovieToScreen(h, 0, 0, nullptr, nullptr), 1) << "null outputs are allowed";
}

TEST_F(ViewTransformTest, BeforeTheMovieStartsEveryViewEntryRefuses) {
  ClientObject* c = Make(true);
  ZQ_Object* h = c->handle();
  int32_t x = 7, y = 7;
  EXPECT_EQ(CallEI_Rotate(h, 90 * kOne, 0, 0), 0);
  EXPECT_EQ(CallEI_Pan(h, kOne, kOne), 0);
  EXPECT_EQ(CallEI_Scale(h, 2 * kOne, 0, 0), 0);
  EXPECT_EQ(CallEI_MovieToScreen(h, 0, 0, &x, &y), 0);
  EXPECT_EQ(CallEI_ScreenToMovie(h, 0, 0, &x, &y), 0);
  EXPECT_EQ(x, 7);
}

TEST_F(ViewTransformTest, TheTransformQueueRefusesWhatDoesNotFitAndRunsInOrder) {
  ClientObject* c = Started();
  ASSERT_NE(c, nullptr);
  // Rotate takes five words, pan four, reset two.
  struct Case {
    int queued;
    const char* op;
    int expected;
  } cases[] = {
      {58, "rotate", 1}, {59, "rotate", 0}, {59, "pan", 1}, {60, "pan", 0},
      {61, "reset", 1},  {62, "reset", 0},  {58, "scale", 1}, {59, "scale", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.op) + " after " + std::to_string(k.queued));
    // Filled with a rotate (five words) for an odd count, then resets (two).
    c->DrainTransformQueue();
    int words = 0;
    if (k.queued % 2) {
      ASSERT_EQ(c->PushRotate(0, 0, 0), 1);
      words = 5;
    }
    for (; words < k.queued; words += 2) ASSERT_EQ(c->PushResetView(), 1);
    ASSERT_EQ(c->view().TransformWordsQueued(), k.queued);
    const std::string op = k.op;
    const int got = op == "rotate"  ? c->PushRotate(kOne, 0, 0)
                    : op == "scale" ? c->PushScale(2 * kOne, 0, 0)
                    : op == "pan"   ? c->PushPan(kOne, 0)
                                    : c->PushResetView();
    EXPECT_EQ(got, k.expected);
  }
  c->DrainTransformQueue();

  // Run before the next frame, in order: pan, then scale doubles it.
  ASSERT_EQ(c->PushPan(10 * kOne, 0), 1);
  ASSERT_EQ(c->PushScale(2 * kOne, 0, 0), 1);
  c->DoPlayAndUpdate();
  EXPECT_EQ(c->view().TransformWordsQueued(), 0);
  EXPECT_EQ(View(c).tx, 20);
  EXPECT_EQ(View(c).a, 2 * kOne);

  // A failing operation logs.
  Log();
  ASSERT_EQ(c->PushPan(30000 * kOne, 0), 1);
  ASSERT_EQ(c->PushPan(30000 * kOne, 0), 1);
  EXPECT_EQ(c->DrainTransformQueue(), 2) << "the second goes past 32,767";
  EXPECT_NE(Log().find("ClientObject::DrainTransformQueue() opcode 3 failed return 0\n"), std::string::npos);
}

TEST_F(ViewTransformTest, TheConfiguredRotationIsAppliedOnce) {
  struct Case {
    int rotation;
    int32_t a, b;
    const char* line;
  } cases[] = {
      {90, 0, 49152, "rotate scaled 90d"},
      {180, -kOne, 0, "rotate 180d"},
      {270, 0, -49152, "rotate scaled 270d"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rotation);
    Log();
    ClientObject* c = Started(k.rotation);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->view().pendingRotation(), 0) << "applied after the first frame";
    EXPECT_NE(Log().find(k.line), std::string::npos);
    const FixedMatrix v = View(c);
    EXPECT_NEAR(v.a, k.a, 2);
    EXPECT_NEAR(v.b, k.b, 2);
    // About the centre: the centre stays.
    int32_t sx = 0, sy = 0;
    ASSERT_EQ(CallEI_MovieToScreen(c->handle(), 160 * kOne, 120 * kOne, &sx, &sy), 1);
    EXPECT_NEAR(sx, 160, 1);
    EXPECT_NEAR(sy, 120, 1);
    c->DoPlayAndUpdate();
    EXPECT_EQ(View(c).a, v.a) << "not again";
    delete c;
  }
  // Another angle is reported at every step and stays pending.
  ClientObject* c = Started(45);
  ASSERT_NE(c, nullptr);
  c->DoPlayAndUpdate();
  const std::string log = Log();
  const size_t first = log.find("- invalid rotation 45\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("- invalid rotation 45\n", first + 1), std::string::npos);
  EXPECT_EQ(c->view().pendingRotation(), 45);
  EXPECT_EQ(View(c).a, kOne);
}

}  // namespace
