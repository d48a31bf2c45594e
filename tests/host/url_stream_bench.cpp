// A movie of one megabyte streamed through the URL-stream entry points in
// 8 KB chunks, as a host's network thread hands them over: the headers give
// the first buffer, every chunk goes into the target movie and comes back
// with the next buffer, the close ends the load. One iteration is one whole
// stream into a new target; bytes per second is the figure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/net/stream_thread.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/platform_player.h"
#include "tests/support/recording_host.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

constexpr uint32_t kChunk = 8192;
constexpr uint32_t kBlockBytes = 8u << 20;

class HostStreamRequest : public LoadRequest {
 public:
  explicit HostStreamRequest(CorePlayer* player) : LoadRequest(player) {}
  bool Open() override { return true; }
};

std::vector<uint8_t> MegabyteMovie() {
  swftest::Movie movie(8);
  // An unknown tag the player skips, as large as a movie's bitmaps.
  movie.Tag(777, swftest::Bytes(1 << 20, 0x5A), true);
  movie.ShowFrame();
  return movie.Finish();
}

void BM_StreamAMegabyteMovie(benchmark::State& state) {
  TempDeviceRoot root;
  TestClock clock(root);
  RecordingHost host;
  host.clock = &clock;
  void* block = std::aligned_alloc(64, kBlockBytes);
  ZQ_Object* handle = EI_CreatePlayer(block, kBlockBytes, host.context(), host.root(),
                                      kPortCreationFlags);
  PlatformPlayer* player = PlayerOf(handle);
  // A running player: its event queue takes the streams' events.
  std::vector<uint16_t> pixels(320 * 240);
  EI_SetDisplayBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), 320, 240, 640);
  swftest::Movie root_movie(6);
  root_movie.ShowFrame();
  root_movie.ShowFrame();
  const std::vector<uint8_t> root_bytes = root_movie.Finish();
  const EI_Text no_url = {u"", kTextUTF16, 0};
  EI_SetSWFBuffer(handle, &no_url, root_bytes.data(), static_cast<uint32_t>(root_bytes.size()), 0,
                  1, kLocationURL);
  EI_PlayAndUpdate(handle, 1);
  const std::vector<uint8_t> bytes = MegabyteMovie();
  const std::string length = std::to_string(bytes.size());
  const char* names[] = {"Content-Length"};
  const char* values[] = {length.c_str()};
  const EI_URLStreamHeaders headers = {1, names, values};
  for (auto _ : state) {
    Movie target(player->GetEngineContext(), true);
    target.owner_player = player;
    auto* request = new HostStreamRequest(player);
    request->target_movie = &target;
    const uint16_t id = static_cast<uint16_t>(request->id);
    int16_t ok = 0;
    EI_URLStreamBuffer* d = EI_SetURLStreamHeaders(handle, id, &headers, &ok);
    size_t sent = 0;
    while (d && sent < bytes.size()) {
      uint32_t n = static_cast<uint32_t>(bytes.size() - sent);
      if (n > kChunk) n = kChunk;
      if (n > d->capacity) n = d->capacity;
      std::memcpy(d->buffer, bytes.data() + sent, n);
      d->length = n;
      sent += n;
      d = EI_WriteURLStreamData(handle, id, d);
    }
    EI_CloseURLStream(handle, id, 1, 200);
    if (sent != bytes.size()) state.SkipWithError("the stream stopped early");
    request->target_movie = nullptr;
    player->StreamThreads()->StopAll(player);
    while (!player->event_queue().empty()) player->DiscardFirstEvent();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
  EI_DestroyPlayer(handle);
  std::free(block);
}
BENCHMARK(BM_StreamAMegabyteMovie)->Unit(benchmark::kMicrosecond);

}  // namespace
