/*
 * Checks, in child processes, that AbortVorlaplayer ends with code 255 and logs its reason.
 */
#include <gtest/gtest.h>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

TEST(AbortVorlaplayer, LogsTheReasonAndEndsWith255) {
  EXPECT_EXIT(
      {
        DorvikDebug::ResetForTest();
        ClientObject::AbortVorlaplayer("the touch screen is gone");
      },
      ::testing::ExitedWithCode(255),
      "ClientObject::AbortVorlaplayer\\(\\) - the touch screen is gone\n");
  // A null reason ends the same way but writes nothing: the pattern matches empty output.
  EXPECT_EXIT(
      {
        DorvikDebug::ResetForTest();
        ClientObject::AbortVorlaplayer(nullptr);
      },
      ::testing::ExitedWithCode(255), "^$");
}

}  // namespace
