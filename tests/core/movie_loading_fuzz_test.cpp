// Damaged movies, whole or streamed in pieces of random size, never read or
// write outside their buffers and never hang (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "player/core/movies/movie.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// Four frames, each defining and placing its own shape under the same label "f". Only version 9
// sets the ActionScript 3 attribute; version 8 writes the tag with no flags, and older versions
// omit it.
Bytes Sample(bool compressed, uint8_t version) {
  swftest::Movie b(version);
  if (compressed) b.Compressed();
  if (version >= 8) b.FileAttributes(version == 9 ? uint32_t{swftest::kAttrActionScript3} : 0u);
  b.Background({1, 2, 3});
  for (int i = 0; i < 4; ++i) {
    b.DefineShape(static_cast<uint16_t>(i + 1),
                  swftest::Shape::FilledRect(0, 0, 100 + i * 30, 200, {9, 9, 9}));
    b.PlaceObject2(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1));
    b.FrameLabel("f").ShowFrame();
  }
  return b.Finish();
}

// Damages its own copy, so the caller's sample stays intact for later rounds. The input must hold
// at least 8 bytes, since the length case indexes bytes 4 to 7 unchecked.
Bytes Mutate(Bytes bytes, std::mt19937* rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  switch (kind(*rng)) {
    case 0:  // flip bytes
      // Positions may repeat and a mask may be zero, so fewer than four bytes can change.
      for (int i = 0; i < 4; ++i) bytes[(*rng)() % bytes.size()] ^= static_cast<uint8_t>((*rng)());
      break;
    case 1:  // cut
      // Keeps between 1 byte and the full size, never an empty buffer.
      bytes.resize(1 + (*rng)() % bytes.size());
      break;
    case 2:  // the length field
      bytes[4 + (*rng)() % 4] = static_cast<uint8_t>((*rng)());
      break;
    case 3:  // the rectangle and rate
      for (size_t i = 8; i < 20 && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((*rng)());
      break;
    default:  // garbage after the header
      for (size_t i = 20; i < bytes.size(); i += 7) bytes[i] = static_cast<uint8_t>((*rng)());
      break;
  }
  return bytes;
}

TEST(MovieLoadingFuzz, DamagedMoviesFromMemory) {
  PlayerEnv env;
  // A fixed seed repeats the same damage on each run of a build.
  std::mt19937 rng(1234);
  const Bytes samples[] = {Sample(false, 6), Sample(true, 7), Sample(false, 9), Sample(true, 8)};
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes bytes = Mutate(samples[round % 4], &rng);
    // Exactly the bytes given, so a read past them is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    // Declared after the buffer, so the movie is destroyed while its bytes still exist.
    Movie m(env.engine.context(), true);
    m.owner_player = &env.player;
    if (m.LoadFromMemory(exact.get(), static_cast<int32_t>(bytes.size()), Movie::kLoadShare)) {
      ++loaded;
    }
    // Runs after failed loads too: lookups must cope with a movie left half set up.
    m.FindLabeledFrame("f", 0);
    m.ProcessHeader();
    // The player is shared by all rounds, so one round's stop or errors must not leak into the
    // next.
    env.player.SetStopping(0);
    env.player.errors.clear();
  }
  // Some damage leaves a playable movie: both outcomes were exercised.
  EXPECT_GT(loaded, 40);
  EXPECT_LT(loaded, 360);
}

TEST(MovieLoadingFuzz, DamagedStreamsInRandomPieces) {
  PlayerEnv env;
  std::mt19937 rng(99);
  const Bytes samples[] = {Sample(false, 6), Sample(true, 7), Sample(false, 8), Sample(true, 9)};
  int complete = 0;
  for (int round = 0; round < 300; ++round) {
    const Bytes bytes = Mutate(samples[round % 4], &rng);
    Movie m(env.engine.context(), true);
    m.owner_player = &env.player;
    m.load_stream_id = 1;
    const bool announce = rng() % 2;
    // Some streams announce fewer bytes than they send.
    const int32_t size = static_cast<int32_t>(bytes.size());
    // Three announcements in four give the true size; the others give 1 to size, so for 200 bytes
    // a remainder of 49 announces 50.
    const int32_t announced = !announce ? 0 : rng() % 4 ? size : 1 + static_cast<int32_t>(rng() % size);
    m.SetExpectedTotal(announce ? announced : -1);
    int32_t capacity = 0;
    uint8_t* buffer = m.PrepareReceiveBuffer(announced, &capacity);
    size_t sent = 0;
    int deliveries = 0;
    while (buffer && sent < bytes.size() && deliveries < 100000) {
      ++deliveries;
      // A negative capacity would turn into a huge memcpy length below.
      ASSERT_GE(capacity, 0);
      // With 50 bytes of room, 300 left and a draw of 80, 50 are sent.
      const int32_t n = std::min<int32_t>(
          {capacity, static_cast<int32_t>(bytes.size() - sent), static_cast<int32_t>(1 + rng() % 97)});
      memcpy(buffer, bytes.data() + sent, static_cast<size_t>(n));
      sent += static_cast<size_t>(n);
      uint8_t* written = buffer;
      buffer = m.TakeStreamData(nullptr, &written, n, &capacity);
      m.ProcessHeader();
      // Without room every further piece would be empty, and the loop would spin up to its
      // delivery limit.
      if (capacity == 0) break;
    }
    ASSERT_LT(deliveries, 100000);
    if (m.frames_loaded == Movie::kAllFramesLoaded) ++complete;
    env.player.SetStopping(0);
    env.player.errors.clear();
  }
  // Both bounds keep the test from passing when every stream fails or every one completes.
  EXPECT_GT(complete, 20);
  EXPECT_LT(complete, 280);
}

}  // namespace
