// A host for the host-interface tests: a block of its own, the recording
// system interface, the test clock in a private device root, and a player
// made by EI_CreatePlayer and driven through its entry points. A movie
// becomes the player's level 0 through EI_SetSWFBuffer; until the security
// manager gives it its context, the fixture does.
#ifndef TESTS_HOST_HOST_FIXTURE_H_
#define TESTS_HOST_HOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "player/core/movies/movie.h"
#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/runtime/int_rect.h"
#include "player/script/security_context.h"
#include "tests/support/recording_host.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

// A rectangle's edges, for comparisons.
inline std::vector<int32_t> Edges(const IntRect& r) { return {r.xmin, r.xmax, r.ymin, r.ymax}; }

class HostTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlockBytes = 8u << 20;

  void SetUp() override { host.clock = &clock; }
  void TearDown() override {
    Destroy();
    SecurityContext::Release(security);
    security = nullptr;
  }

  // A player over a new block; null when creation refused.
  ZQ_Object* Create(uint32_t flags = kPortCreationFlags, uint32_t size = kBlockBytes) {
    Destroy();
    block.reset(static_cast<char*>(std::aligned_alloc(64, size < 64 ? 64 : (size + 63) / 64 * 64)));
    handle = EI_CreatePlayer(block.get(), size, host.context(), host.root(), flags);
    return handle;
  }
  void Destroy() {
    if (handle) EI_DestroyPlayer(handle);
    handle = nullptr;
  }

  PlatformPlayer* player() const { return PlayerOf(handle); }
  HostContext* context() const { return ContextOf(handle); }
  const EI_PlayerFunctions& entry() const { return *handle->interface->player; }

  // The display buffer as a host hands it in.
  int32_t GiveDisplayBuffer(uint16_t width = 320, uint16_t height = 240) {
    pixels.assign(static_cast<size_t>(width) * height, 0);
    return EI_SetDisplayBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), width, height,
                               static_cast<uint16_t>(width * 2));
  }
  // The movie as level 0, handed over as a host does (copied).
  bool Open(const swftest::Movie& movie) {
    bytes = movie.Finish();
    const EI_Text url = {"", kTextCodePage, 0};
    if (EI_SetSWFBuffer(handle, &url, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 1,
                        kLocationURL) != 1) {
      return false;
    }
    Movie& level = *player()->movies().level_zero();
    if (!security) security = new SecurityContext(&domain, &domain, level.GetSwfVersion());
    level.script_object.SetSecurityContext(security);
    return true;
  }
  // A movie of empty frames at the given rate as level 0.
  bool OpenEmpty(int frames, double fps = 12) {
    swftest::Movie movie(6);
    movie.SetFrameRate(fps);
    for (int i = 0; i < frames; ++i) movie.ShowFrame();
    return Open(movie);
  }

  TempDeviceRoot root;
  TestClock clock{root, 100000};
  RecordingHost host;
  std::unique_ptr<char, decltype(&std::free)> block{nullptr, &std::free};
  ZQ_Object* handle = nullptr;
  std::vector<uint16_t> pixels;
  std::vector<uint8_t> bytes;
  SecurityDomain domain = {0};
  SecurityContext* security = nullptr;
};

#endif  // TESTS_HOST_HOST_FIXTURE_H_
