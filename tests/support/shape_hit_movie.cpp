/*
 * Builds a two-frame movie that tests points against shapes, together with the list of traces it
 * should print. Two probe tables drive both sides: each entry becomes a trace call in the second
 * frame's script and a line in the answers. Labels come from one function and both sides walk the
 * tables in the same order, so a new entry needs no other change. The root probes have to run
 * before the clips are made, because the clips become children of _root and would change its
 * answers.
 */
#include "tests/support/shape_hit_movie.h"

#include <gtest/gtest.h>

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// One hitTest question and its expected answer.
struct Probe {
  // Pasted into the script as code as well as into the label, so it must be a path that resolves
  // from the main timeline, such as outer.inner.
  const char* target;
  // The point in stage pixels, also for targets that are moved or scaled.
  int x, y;
  bool shape;  // else the bounds form
  bool hit;
};

// The stage's content as the first frame leaves it: on _root, a triangle
// (0,0)-(100,0)-(0,100) drawn and a rectangle (200,20)-(300,80) placed; a
// clip placed with a shape whose square (20,120)-(120,220) has a hole
// (45,145)-(95,195).
const Probe kRootProbes[] = {
    {"_root", 20, 20, true, true},      {"_root", 5, 90, true, true},
    {"_root", 90, 5, true, true},       {"_root", 60, 60, true, false},
    {"_root", 250, 50, true, true},     {"_root", 297, 77, true, true},
    {"_root", 304, 50, true, false},    {"_root", 250, 85, true, false},
    {"_root", 150, 50, true, false},    {"_root", 150, 50, false, true},
    {"_root", 310, 50, false, false},   {"placed", 30, 130, true, true},
    {"placed", 70, 170, true, false},   {"placed", 110, 210, true, true},
    {"placed", 130, 170, true, false},  {"placed", 70, 170, false, true},
};

// The clips the second frame makes: a fill over the stage, a drawn square
// (200,120)-(300,220) with a hole (225,145)-(275,195), and a 20-pixel
// square in a clip at (100,150) scaled 200% across and 50% down.
const char kClipsScript[] = R"(
  _root.createEmptyMovieClip("all", 10);
  all.beginFill(255, 100);
  all.moveTo(0, 0);
  all.lineTo(320, 0);
  all.lineTo(320, 240);
  all.lineTo(0, 240);
  all.lineTo(0, 0);
  all.endFill();
  _root.createEmptyMovieClip("holed", 11);
  holed.beginFill(65280, 100);
  holed.moveTo(200, 120);
  holed.lineTo(300, 120);
  holed.lineTo(300, 220);
  holed.lineTo(200, 220);
  holed.lineTo(200, 120);
  holed.moveTo(225, 145);
  holed.lineTo(275, 145);
  holed.lineTo(275, 195);
  holed.lineTo(225, 195);
  holed.lineTo(225, 145);
  holed.endFill();
  _root.createEmptyMovieClip("outer", 12);
  outer._x = 100;
  outer._y = 150;
  outer._xscale = 200;
  outer._yscale = 50;
  outer.createEmptyMovieClip("inner", 1);
  outer.inner.beginFill(16711680, 100);
  outer.inner.moveTo(0, 0);
  outer.inner.lineTo(20, 0);
  outer.inner.lineTo(20, 20);
  outer.inner.lineTo(0, 20);
  outer.inner.lineTo(0, 0);
  outer.inner.endFill();
)";

// The inner square covers (100,150)-(140,160) on the stage: 20 pixels at 200% are 40 across, and
// at 50% they are 10 down. So (135,158) hits, while (145,155) and (110,165) miss. The point
// (250,170) lies in the hole of holed, which counts for the bounds form only.
const Probe kClipProbes[] = {
    {"all", 17, 5, true, true},           {"all", 300, 200, true, true},
    {"all", 319, 239, true, true},        {"holed", 210, 130, true, true},
    {"holed", 250, 170, true, false},     {"holed", 280, 200, true, true},
    {"holed", 310, 170, true, false},     {"holed", 250, 170, false, true},
    {"outer.inner", 120, 155, true, true}, {"outer.inner", 135, 158, true, true},
    {"outer.inner", 145, 155, true, false}, {"outer.inner", 110, 165, true, false},
    {"outer.inner", 95, 155, true, false},
};

// Gives, for example, "_root 20 20 shape". The form is part of the label because some points are
// asked in both forms.
std::string ProbeLabel(const Probe& p) {
  return std::string(p.target) + " " + std::to_string(p.x) + " " + std::to_string(p.y) +
         (p.shape ? " shape" : " bounds");
}

// Writes a line such as trace("_root 20 20 shape " + _root.hitTest(20, 20, true)); where the
// bounds form leaves out the third argument.
std::string ProbeScript(const Probe& p) {
  return "trace(\"" + ProbeLabel(p) + " \" + " + p.target + ".hitTest(" + std::to_string(p.x) + ", " +
         std::to_string(p.y) + (p.shape ? ", true" : "") + "));\n";
}

}  // namespace

Bytes ShapeHitMovie(int version) {
  Movie movie(version);
  movie.SetFrameSize(PixelRect(320, 240));
  movie.DefineShape(1, Shape::FilledRect(200 * kTw, 20 * kTw, 300 * kTw, 80 * kTw, RGBA(0, 0, 255)));
  // Fill 1 inside the outer square; the inner square has the fill on its
  // outer side only, which leaves a hole.
  Shape ring;
  const int fill = ring.AddFill(RGBA(0, 160, 0));
  ring.SetFill1(fill).Rectangle(20 * kTw, 120 * kTw, 120 * kTw, 220 * kTw);
  // Fill 1 has to be cleared first, or the inner square would be filled on both sides of its edge
  // and leave no hole.
  ring.SetFill1(0).SetFill0(fill).Rectangle(45 * kTw, 145 * kTw, 95 * kTw, 195 * kTw);
  movie.DefineShape(2, ring);
  Sprite& sprite = movie.DefineSprite(3);
  sprite.PlaceObject2(2, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(1, 1);
  // The probes reach this clip through its instance name, so the two must match.
  movie.PlaceObject2(3, 2).SetName("placed");
  std::string error;
  EXPECT_TRUE(WriteScript(&movie.DoAction(), R"(
    _root.beginFill(16711680, 100);
    _root.moveTo(0, 0);
    _root.lineTo(100, 0);
    _root.lineTo(0, 100);
    _root.lineTo(0, 0);
    _root.endFill();
  )",
                          &error))
      << error;
  movie.ShowFrame();
  std::string probes;
  // These must come before the clips script: its fill over the whole stage would turn misses on
  // _root, such as (60,60), into hits.
  for (const Probe& p : kRootProbes) probes += ProbeScript(p);
  probes += kClipsScript;
  for (const Probe& p : kClipProbes) probes += ProbeScript(p);
  // Marks that the script ran to its end, past the last probe.
  probes += "trace(\"probed\");\n";
  Actions& a = movie.DoAction();
  EXPECT_TRUE(WriteScript(&a, probes, &error)) << error;
  // Holds the movie on this frame; otherwise it would loop and trace the probes again.
  a.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

// Follows the order in which the second frame's script asks, root probes first, since the traces
// are compared in order.
std::vector<std::string> ShapeHitAnswers() {
  std::vector<std::string> out;
  for (const Probe& p : kRootProbes) out.push_back(ProbeLabel(p) + (p.hit ? " true" : " false"));
  for (const Probe& p : kClipProbes) out.push_back(ProbeLabel(p) + (p.hit ? " true" : " false"));
  out.push_back("probed");
  return out;
}

}  // namespace swftest
