#include "dorvik/files/device_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Case {
  const char* name;
  const char* root;  // null: unset
  const char* path;
  const char* want;
};

// Each case's path through one of the buffer's resolvers, under its root.
template <size_t N, typename Resolver>
void ExpectResolved(const Case (&cases)[N], Resolver resolve) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root)
      setenv("DORVIK_ROOT", c.root, 1);
    else
      unsetenv("DORVIK_ROOT");
    DevicePathBuffer buf;
    ASSERT_NE((buf.*resolve)(c.path), nullptr);
    EXPECT_STREQ(buf.text, c.want);
  }
  unsetenv("DORVIK_ROOT");
}

TEST(DevicePath, ResolvesAbsolutePathsUnderTheRoot) {
  const Case cases[] = {
      {"unset", nullptr, "/dev/fb0", "/dev/fb0"},
      {"empty root", "", "/psp/volume", "/psp/volume"},
      {"root", "/tmp/r", "/dev/fb0", "/tmp/r/dev/fb0"},
      {"root with slash", "/tmp/r/", "/proc/dorvik/mute", "/tmp/r/proc/dorvik/mute"},
      {"relative path stays", "/tmp/r", "movie.swf", "movie.swf"},
  };
  ExpectResolved(cases, &DevicePathBuffer::Resolve);
}

// A file named in the options: a relative name is read from the top folder,
// never from the folder the player was started in.
TEST(DevicePath, FileNamesReadRelativeNamesFromTheTop) {
  const Case cases[] = {
      {"unset, absolute", nullptr, "/tmp/player.log", "/tmp/player.log"},
      {"unset, relative", nullptr, "player.log", "/player.log"},
      {"root, absolute", "/tmp/r", "/tmp/player.log", "/tmp/r/tmp/player.log"},
      {"root, relative", "/tmp/r", "player.log", "/tmp/r/player.log"},
      {"root, relative folder", "/tmp/r/", "logs/player.log", "/tmp/r/logs/player.log"},
  };
  ExpectResolved(cases, &DevicePathBuffer::ResolveFile);
}

TEST(DevicePath, RefusesWhatDoesNotFit) {
  setenv("DORVIK_ROOT", "/tmp/root", 1);
  char small[12];
  EXPECT_EQ(DevicePath("/dev/fb0", small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
  char exact[18];  // "/tmp/root/dev/fb0" + NUL
  EXPECT_STREQ(DevicePath("/dev/fb0", exact, sizeof exact), "/tmp/root/dev/fb0");
  EXPECT_EQ(DevicePath(nullptr, exact, sizeof exact), nullptr);
  unsetenv("DORVIK_ROOT");
}

}  // namespace
