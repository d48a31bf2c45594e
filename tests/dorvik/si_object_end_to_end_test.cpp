// A master instance on a private device root plays a movie built in code
// through the real engine, which reaches the port only through the port's
// root record: the movie's trace lands in the port's log, its frame rate
// paces the instance through SI_SetFrameInterval, and tearing the instance
// down gives every block back.
#include <gtest/gtest.h>

#include <string>

#include "dorvik/instance/call_ei.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/system_interface/si_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

// The movie goes in through the fixture's helper, the engine's movie-data
// entry point.
using SiEndToEnd = ClientTest;

TEST_F(SiEndToEnd, AMasterPlaysAMovieThroughThePortsRoot) {
  ClientObject* master = Make(true);
  ASSERT_NE(nullptr, master->handle());
  EXPECT_EQ(SiSlot(&SI_Object::SI_SetFrameInterval), master->handle()->tables[kSiCore][3])
      << "the engine copied the port's tables";
  EXPECT_EQ(ClientObject::kDefaultFrameInterval, master->frameInterval());

  swftest::Movie movie(6);
  movie.SetFrameRate(25);
  movie.DoAction().Push("first frame at 25 fps").Trace();
  movie.ShowFrame();
  movie.DoAction().Push("second frame").Trace();
  movie.ShowFrame();
  swftest::Bytes bytes = movie.Finish();
  Log();

  ASSERT_TRUE(GiveMovie(master, bytes));
  EXPECT_EQ(40, master->frameInterval()) << "25 frames a second are 40 ms apart";
  EXPECT_TRUE(Contains(Log(), "ClientObject::SetCurrentFrameInterval(40) changing from 83ms "
                              "for instance 0x" + Hex(master) + "\n"));

  CallEI_PlayAndUpdate(master->handle(), 1);
  CallEI_PlayAndUpdate(master->handle(), 1);
  const std::string log = Log();
  const size_t first = log.find("TRACE: first frame at 25 fps\n");
  const size_t second = log.find("TRACE: second frame\n");
  EXPECT_NE(std::string::npos, first) << log;
  EXPECT_NE(std::string::npos, second) << log;
  EXPECT_LT(first, second);
  EXPECT_FALSE(Contains(log, "failed at ")) << "every lookup found the instance";

  // The engine's pool grew from the instance's AS heap; tearing the
  // instance down gives every block back and finds no leak.
  ZQ_Object* handle = master->handle();
  ASSERT_NE(nullptr, master->memory().asHeap());
  EXPECT_EQ(handle, master->memory().asHeap()->player());
  delete master;
  const std::string down = Log();
  EXPECT_TRUE(Contains(down, "player has been destroyed")) << down;
  EXPECT_FALSE(Contains(down, "leak")) << down;
  for (MemoryObject* m = MemoryObject::ASHeaps(); m; m = m->next())
    EXPECT_NE(handle, m->player()) << "no AS heap outlives its instance";
  EXPECT_EQ(nullptr, MemoryObject::LocalHeaps());
}

}  // namespace
