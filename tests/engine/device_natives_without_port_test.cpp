// Table 5 is the port's: without a port interface installed the engine has
// no device functions, and says so for each call, which answers undefined.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/host/port_functions.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/script_text.h"

namespace {

using enginetest::EngineDriver;

// Plays a movie that traces the type of ASnative(5,300)(), with the port
// installed or not; what the player traced and, without the port, wrote to
// stderr (traces and log lines both go there then).
std::string TypeOfSelector300(bool with_port) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, "trace(typeof ASnative(5, 300)());", &error)) << error;
  a.Stop();
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie.Finish()));
  PortInterface* port = InstalledPortInterface();
  EXPECT_NE(port, nullptr);
  if (with_port) {
    driver.Run(1);
    std::string out;
    for (const std::string& t : driver.TakeTraces()) out += t + "\n";
    return out;
  }
  InstallPortInterface(nullptr);
  testing::internal::CaptureStderr();
  driver.Run(1);
  const std::string out = testing::internal::GetCapturedStderr();
  InstallPortInterface(port);
  return out;
}

TEST(DeviceNativesWithoutPort, ACallIsRefusedOutLoudAndAnswersUndefined) {
  EXPECT_EQ(TypeOfSelector300(true), "number\n");
  EXPECT_EQ(TypeOfSelector300(false),
            "ASnative(5,300): no device functions without a port\nundefined\n");
}

}  // namespace
