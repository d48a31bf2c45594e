// One master movie drives the device through table 5 the way an appliance
// menu would: it keeps a note in a file, reads it back, lists its folder,
// starts a slave movie with an interface object and reads back what the
// slave made of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

class Table5Movie : public ClientTest {
 protected:
  // Steps the instance until a frame traces (a display switch may take one
  // step as a repaint); its traces.
  Strings NextTraces(ClientObject* c) {
    for (int step = 0; step < 3; ++step) {
      c->DoPlayAndUpdate();
      log_ += Log();
      const Strings traced = swftest::TraceLines(log_);
      if (!traced.empty()) {
        log_.clear();
        return traced;
      }
    }
    return {};
  }
  std::string log_;
};

TEST_F(Table5Movie, AMasterKeepsANoteListsItsFolderAndTalksToItsSlave) {
  ASSERT_TRUE(root_.MakeDir("/apps/menu"));
  const swftest::Bytes slave_movie = swftest::ScriptMovie::Frames({"answer = greeting + \" back\";"}, 7)
                                         .End(swftest::ScriptMovie::Ending::kStopFrame)
                                         .Finish();
  ASSERT_TRUE(root_.WriteFile("/apps/menu/slave.swf", slave_movie.data(), slave_movie.size()));

  ClientObject* master = Make(true);
  ClientObject::GetMaster(true);
  ASSERT_TRUE(GiveMovie(
      master, swftest::ScriptMovie::Frames({"ASnative(5, 51)(\"/apps/menu/note.txt\", \"tea at five\");"
                                            "trace(ASnative(5, 50)(\"/apps/menu/note.txt\"));"
                                            "names = [];"
                                            "entry = function (i) {"
                                            "  e = {};"
                                            "  if (ASnative(5, 320)(e, \"/apps/menu\", i) == 1) {"
                                            "    if (!e._isDirLink) names.push(e._name + \":\" + e._size);"
                                            "  }"
                                            "};"
                                            "entry(0); entry(1); entry(2); entry(3);"
                                            "names.sort(); trace(names.join(\",\"));"
                                            "trace(ASnative(5, 320)({}, \"/apps/menu\", 4));"
                                            "sid = ASnative(5, 84)(\"/apps/menu/slave.swf\", {greeting: \"hello\"});"
                                            "trace(sid > 0);",
                                            "trace(ASnative(5, 81)(\"answer\"));"},
                                           7)
                  .End(swftest::ScriptMovie::Ending::kStopFrame)
                  .Finish()));

  const std::string slave_size = std::to_string(slave_movie.size());
  EXPECT_EQ(NextTraces(master),
            (Strings{"tea at five", "note.txt:11,slave.swf:" + slave_size, "0", "true"}));
  EXPECT_EQ(root_.ReadFile("/apps/menu/note.txt"), "tea at five");

  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr) << log_;
  slave->DoPlayAndUpdate();
  Log();
  EXPECT_EQ(NextTraces(master), Strings{"hello back"});
}

}  // namespace
