// The URL-stream entry points over real load requests on the player's
// stream list: the headers hand out the target movie's first buffer in a
// descriptor, each chunk comes back in it, the close ends the load. The
// requests' host side is the recording host (their cancels reach it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/net/stream_thread.h"
#include "player/host/entry_records.h"
#include "tests/host/host_fixture.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// A load whose stream the host opened already.
class HostStreamRequest : public LoadRequest {
 public:
  explicit HostStreamRequest(CorePlayer* player) : LoadRequest(player) {}
  bool Open() override { return true; }
};

class URLStreams : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(3));
    EI_PlayAndUpdate(handle, 1);
    target.reset(new Movie(player()->GetEngineContext(), true));
    target->owner_player = player();
  }
  void TearDown() override {
    if (PlatformPlayer* p = player()) {
      // The requests go with their streams; the test's movie after them.
      for (StreamThread* t = p->StreamThreads()->head(); t; t = t->next) {
        if (LoadRequest* r = t->AsLoadRequest()) r->target_movie = nullptr;
      }
      p->StreamThreads()->StopAll(p);
      DiscardEvents();
    }
    target.reset();
    HostTest::TearDown();
  }
  // A load into the test's movie; flags as a request keeps them.
  LoadRequest* Request(uint32_t flags = 0) {
    auto* r = new HostStreamRequest(player());
    EXPECT_TRUE(r->Set("http://a.example/m.swf", nullptr, 0, nullptr, nullptr, nullptr, flags,
                       nullptr, {0, 0, nullptr}));
    r->target_movie = target.get();
    return r;
  }
  // The host's headers of a response.
  EI_URLStreamBuffer* Headers(LoadRequest* r, std::vector<const char*> names,
                              std::vector<const char*> values, int16_t* ok) {
    const EI_URLStreamHeaders headers = {static_cast<uint16_t>(names.size()), names.data(),
                                         values.data()};
    return EI_SetURLStreamHeaders(handle, static_cast<uint16_t>(r->id), &headers, ok);
  }
  // Writes the bytes into the descriptor's room and hands it back.
  EI_URLStreamBuffer* Write(LoadRequest* r, EI_URLStreamBuffer* d, const uint8_t* bytes,
                            uint32_t n) {
    if (n > d->capacity) n = d->capacity;
    std::memcpy(d->buffer, bytes, n);
    d->length = n;
    return EI_WriteURLStreamData(handle, static_cast<uint16_t>(r->id), d);
  }

  void DiscardEvents() {
    while (!player()->event_queue().empty()) player()->DiscardFirstEvent();
  }

  std::unique_ptr<Movie> target;
};

TEST_F(URLStreams, ContentLengthSizesTheFirstBuffer) {
  LoadRequest* r = Request();
  int16_t ok = 7;
  EI_URLStreamBuffer* d = Headers(r, {"Content-Type", "Content-Length"},
                                  {"application/x-shockwave-flash", "1000"}, &ok);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1, ok);
  EXPECT_NE(nullptr, d->buffer);
  EXPECT_EQ(0u, d->length);
  EXPECT_EQ(1000u, d->capacity);
  EXPECT_EQ(1u, d->mode);
  EXPECT_STREQ("1000", r->GetHeader("content-length"));
  EXPECT_EQ(1000, target->expected_total);
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamOpened)) << "the stream opened";
  // Without a length the default first buffer.
  LoadRequest* unknown = Request();
  EI_URLStreamBuffer* d2 = Headers(unknown, {}, {}, &ok);
  ASSERT_NE(nullptr, d2);
  EXPECT_EQ(static_cast<uint32_t>(Movie::kFirstReceiveCapacity), d2->capacity);
}

// A streaming sound's receive buffers hold MP3 bytes, never a text to end:
// the first is offered whole, as the ring's others are.
TEST_F(URLStreams, AStreamingSoundsFirstBufferOffersItsWholeRoom) {
  LoadRequest* r = Request(kLoadStreamingSound | kLoadSoundObject);
  int16_t ok = 0;
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {"100000"}, &ok);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1, ok);
  ASSERT_NE(nullptr, target->receive_ring);
  EXPECT_EQ(static_cast<uint32_t>(target->receive_ring->buffer_size), d->capacity);
  EXPECT_EQ(static_cast<uint32_t>(ReceiveRing::kBufferSize), d->capacity);
}

// A host that fills each ring buffer of a streaming sound in one write (the
// room it was offered) has every byte taken: each full buffer goes to the
// loader's input whole, and the next is offered whole.
TEST_F(URLStreams, AStreamingSoundKeepsEveryByteOfBuffersFilledInOneWrite) {
  LoadRequest* r = Request(kLoadStreamingSound | kLoadSoundObject);
  int16_t ok = 0;
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {"100000"}, &ok);
  ASSERT_NE(nullptr, d);
  SoundStreamLoader* loader = target->GetSoundStreamLoader();
  ASSERT_NE(nullptr, loader);
  const uint32_t whole = static_cast<uint32_t>(ReceiveRing::kBufferSize);
  std::vector<uint8_t> bytes(whole);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(whole, d->capacity);
    std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(i));
    d = Write(r, d, bytes.data(), whole);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(i * ReceiveRing::kBufferSize, loader->input().queued());
  }
  // Each queued buffer holds its own write, to its last byte.
  for (int i = 1; i <= 3; ++i) {
    const uint8_t* p = nullptr;
    int32_t n = 0;
    loader->input().Peek(&p, &n);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(ReceiveRing::kBufferSize, n);
    EXPECT_EQ(static_cast<uint8_t>(i), p[0]);
    EXPECT_EQ(static_cast<uint8_t>(i), p[n - 1]);
    loader->input().Consume(n);
  }
}

TEST_F(URLStreams, EveryChunkCarriesTheRequestsModeAndChunkQueuedIsThree) {
  LoadRequest* r = Request();
  int16_t ok = 0;
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {"64"}, &ok);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1u, d->mode);
  const uint8_t bytes[4] = {'F', 'W', 'S', 6};
  d = Write(r, d, bytes, 2);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1u, d->mode);
  // The request queues its data in chunks from now on (the flag a
  // streaming-sound load carries).
  r->flags |= kLoadStreamingSound;
  d = Write(r, d, bytes + 2, 1);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(3u, d->mode);
}

TEST_F(URLStreams, HeadersForNoRequestOrNoTargetGiveNothing) {
  int16_t ok = 7;
  const EI_URLStreamHeaders none = {0, nullptr, nullptr};
  EXPECT_EQ(nullptr, EI_SetURLStreamHeaders(handle, 999, &none, &ok));
  EXPECT_EQ(0, ok);
  LoadRequest* r = Request();
  EXPECT_EQ(nullptr, EI_SetURLStreamHeaders(handle, static_cast<uint16_t>(r->id), nullptr, &ok));
  // Names without values count as no headers.
  const char* names[] = {"Content-Length"};
  const EI_URLStreamHeaders half = {1, names, nullptr};
  ok = 7;
  EXPECT_NE(nullptr, EI_SetURLStreamHeaders(handle, static_cast<uint16_t>(r->id), &half, &ok));
  EXPECT_EQ(1, ok);
  EXPECT_EQ(0, r->header_count);
  // A load whose target cannot be had ends as destroyed.
  LoadRequest* lost = Request();
  lost->target_movie = nullptr;
  EXPECT_EQ(nullptr, Headers(lost, {}, {}, &ok));
  EXPECT_EQ(0, ok);
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamDestroyed));
}

TEST_F(URLStreams, AMovieArrivesInChunksAndTheCloseEndsTheLoad) {
  swftest::Movie movie(6);
  for (int i = 0; i < 5; ++i) movie.ShowFrame();
  const std::vector<uint8_t> bytes = movie.Finish();
  LoadRequest* r = Request();
  int16_t ok = 0;
  const std::string length = std::to_string(bytes.size());
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {length.c_str()}, &ok);
  ASSERT_NE(nullptr, d);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // As much as the room takes, at most 7 bytes at a time.
    const uint32_t n = std::min<uint32_t>({7, d->capacity, static_cast<uint32_t>(bytes.size() - sent)});
    ASSERT_GT(n, 0u);
    d = Write(r, d, bytes.data() + sent, n);
    ASSERT_NE(nullptr, d) << "at byte " << sent;
    sent += n;
  }
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), target->data_length);
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamWrite));
  EXPECT_EQ(1, EI_CloseURLStream(handle, static_cast<uint16_t>(r->id), 1, 200));
  EXPECT_EQ(200u, r->response_status);
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamClosed));
  EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamDestroyed));
  EXPECT_TRUE(host.cancelled_streams.empty());
}

TEST_F(URLStreams, ACloseWithAnyOtherStatusDestroys) {
  for (int32_t status : {0, 2, -1}) {
    SCOPED_TRACE(status);
    LoadRequest* r = Request();
    EXPECT_EQ(1, EI_CloseURLStream(handle, static_cast<uint16_t>(r->id), status, 404));
    EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamDestroyed));
    EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamClosed));
    DiscardEvents();
  }
  EXPECT_EQ(0, EI_CloseURLStream(handle, 999, 1, 200)) << "no such stream";
}

TEST_F(URLStreams, AZeroLengthWriteEndsTheRequest) {
  LoadRequest* r = Request();
  int16_t ok = 0;
  EI_URLStreamBuffer* d = Headers(r, {}, {}, &ok);
  ASSERT_NE(nullptr, d);
  d->length = 0;
  EXPECT_EQ(nullptr, EI_WriteURLStreamData(handle, static_cast<uint16_t>(r->id), d));
  EXPECT_EQ(std::vector<uint16_t>{static_cast<uint16_t>(r->id)}, host.cancelled_streams);
  EXPECT_EQ(1, r->cancel_sent);
  EXPECT_FALSE(player()->stopping());
}

TEST_F(URLStreams, OverfillingTheBufferCancelsAndStopsThePlayer) {
  LoadRequest* r = Request();
  int16_t ok = 0;
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {"100"}, &ok);
  ASSERT_NE(nullptr, d);
  d->length = d->capacity + 1;
  EXPECT_EQ(nullptr, EI_WriteURLStreamData(handle, static_cast<uint16_t>(r->id), d));
  EXPECT_EQ(std::vector<uint16_t>{static_cast<uint16_t>(r->id)}, host.cancelled_streams);
  EXPECT_EQ(std::vector<int32_t>{1}, host.errors);
  EXPECT_TRUE(player()->stopping());
  // Once stopping, every write cancels.
  d->length = 1;
  EXPECT_EQ(nullptr, EI_WriteURLStreamData(handle, static_cast<uint16_t>(r->id), d));
  EXPECT_EQ(2u, host.cancelled_streams.size());
}

TEST_F(URLStreams, OnlyTheStreamsOwnDescriptorIsRead) {
  LoadRequest* a = Request();
  LoadRequest* b = Request();
  int16_t ok = 0;
  EI_URLStreamBuffer* da = Headers(a, {}, {}, &ok);
  ASSERT_NE(nullptr, Headers(b, {}, {}, &ok));
  da->length = 1;
  EXPECT_EQ(nullptr, EI_WriteURLStreamData(handle, static_cast<uint16_t>(b->id), da));
  EXPECT_EQ(std::vector<uint16_t>{static_cast<uint16_t>(b->id)}, host.cancelled_streams);
  EI_URLStreamBuffer forged = {da->buffer, 1, 1, 1};
  EXPECT_EQ(nullptr, EI_WriteURLStreamData(handle, static_cast<uint16_t>(a->id), &forged));
}

TEST_F(URLStreams, RunningOutOfMemoryForABufferIsANetworkError) {
  LoadRequest* r = Request();
  host.unit_limit = host.units_taken + 1;
  int16_t ok = 7;
  // Within the load's bound, beyond what the host gives.
  EXPECT_EQ(nullptr, Headers(r, {"Content-Length"}, {"1000000"}, &ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(std::vector<int32_t>{11}, host.errors);
  EXPECT_FALSE(player()->stopping());
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamDestroyed));
}

TEST_F(URLStreams, RunningOutOfMemoryWhileTheRootLoadsIsFatal) {
  LoadRequest* r = Request();
  player()->net().load_queue().set_load_state(kLoadReplacing);
  host.unit_limit = host.units_taken + 1;
  int16_t ok = 7;
  EXPECT_EQ(nullptr, Headers(r, {"Content-Length"}, {"1000000"}, &ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(std::vector<int32_t>{1}, host.errors);
  EXPECT_TRUE(player()->stopping());
  EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamDestroyed));
  player()->net().load_queue().set_load_state(kLoadNone);
}

// A load that announces more than its bound (a tenth of the default port's
// heap) fails alone before anything is allocated for it, as a failed
// network load does, even while the root is being replaced: no error
// report, the player goes on, the load's end is queued.
TEST_F(URLStreams, AnAnnouncementPastTheLoadBoundFailsTheLoadAlone) {
  LoadRequest* r = Request();
  player()->net().load_queue().set_load_state(kLoadReplacing);
  const int32_t taken = host.units_taken;
  int16_t ok = 7;
  const std::string length = std::to_string(player()->net().LoadSizeLimit() + 1);
  EXPECT_EQ(nullptr, Headers(r, {"Content-Length"}, {length.c_str()}, &ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(Movie::kLoadTooBig, target->load_status);
  EXPECT_EQ(taken, host.units_taken) << "nothing allocated";
  EXPECT_TRUE(host.errors.empty());
  EXPECT_FALSE(player()->stopping());
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamDestroyed));
  player()->net().load_queue().set_load_state(kLoadNone);
}

// The host's final URL of a stream: the location kind goes into the target
// movie, and the URL to the load (a load into an object checks it on the
// next dispatch); a stream the player has no request for, or no text,
// changes nothing.
TEST_F(URLStreams, LocationStoresTheKindAndPassesTheFinalURL) {
  struct Case {
    const char* name;
    bool known_stream;
    bool with_text;
    bool taken;
  } cases[] = {
      {"unknown stream", false, true, false},
      {"no text", true, false, false},
      {"known stream", true, true, true},
  };
  const std::u16string url = u"http://b.example/moved.xml";
  const EI_Text text = {url.c_str(), kTextUTF16, static_cast<uint32_t>(url.size())};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target->location_kind = Timeline::kDefaultLocationKind;
    LoadRequest* r = Request(kRequestIntoObject);
    const uint16_t stream = static_cast<uint16_t>(c.known_stream ? r->id : r->id + 100);
    EXPECT_EQ(c.taken ? 1 : 0, EI_SetURLStreamLocation(handle, stream,
                                                       c.with_text ? &text : nullptr,
                                                       kLocationURL));
    EXPECT_EQ(c.taken ? kLocationURL : Timeline::kDefaultLocationKind, target->location_kind);
    EXPECT_EQ(c.taken, player()->IsEventQueued(kEventURLStreamCheckFinalURL));
  }
}

// A load of level 0 (the level's number as its target, no movie yet),
// whose final URL checks are those of a movie load (mode 1).
LoadRequest* LevelZeroRequest(PlatformPlayer* player) {
  auto* r = new HostStreamRequest(player);
  Allocator* cells = player->ScriptAllocator();
  AsValue level = AsValue::Undefined();
  level.SetInt(cells, 0);
  auto* context = static_cast<RequestContext*>(cells->Alloc(sizeof(RequestContext)));
  *context = RequestContext{nullptr, 1};
  EXPECT_TRUE(r->Set("http://a.example/b.swf", nullptr, 0, "_level0", nullptr, &level, 0, context, {0, 0, nullptr}));
  level.Release(cells);
  return r;
}

Bytes MovieBytes() {
  swftest::Movie m(6);
  m.Background({255, 0, 0});
  m.ShowFrame();
  return m.Finish();
}

// The headers of a load of level 0 wait: the host writes its first bytes
// into the load's own room (of at most kLevelContentBytes), the stream has
// not opened, level 0 is as it was; a few bytes of a movie change nothing
// more; once the frame header is in, the load attaches level 0 (the reset),
// opens, hears the final URL kept meanwhile, and the bytes so far are its
// movie's first chunk.
TEST_F(URLStreams, ALoadOfLevelZeroHoldsItsHeadersUntilItsFirstBytesShowAMovie) {
  Movie* zero = player()->movies().level_zero();
  const uint8_t* old_data = zero->data();
  LoadRequest* r = LevelZeroRequest(player());
  int16_t ok = 0;
  const Bytes movie = MovieBytes();
  const std::string length = std::to_string(movie.size());
  EI_URLStreamBuffer* d = Headers(r, {"Content-Length"}, {length.c_str()}, &ok);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1, ok);
  EXPECT_EQ(static_cast<uint32_t>(kLevelContentBytes), d->capacity);
  EXPECT_EQ(nullptr, r->target_movie);
  EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamOpened));
  const std::u16string url = u"http://a.example/b.swf";
  const EI_Text text = {url.c_str(), kTextUTF16, static_cast<uint32_t>(url.size())};
  EXPECT_EQ(1, EI_SetURLStreamLocation(handle, static_cast<uint16_t>(r->id), &text, kLocationURL));
  d = Write(r, d, movie.data(), 5);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(static_cast<uint32_t>(kLevelContentBytes) - 5, d->capacity);
  EXPECT_EQ(nullptr, r->target_movie);
  EXPECT_EQ(old_data, zero->data()) << "level 0 was not touched";
  EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamOpened));
  d = Write(r, d, movie.data() + 5, static_cast<uint32_t>(movie.size() - 5));
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(zero, r->target_movie);
  EXPECT_TRUE(r->accepted) << "the final URL was checked";
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamOpened));
  EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamWrite));
  EXPECT_EQ(static_cast<int32_t>(movie.size()), zero->data_length);
  EXPECT_EQ(0, memcmp(zero->data() + 8, movie.data() + 8, movie.size() - 8));
  EXPECT_TRUE(host.cancelled_streams.empty());
}

// What shows nothing level 0 shows, and a held final URL the load may not
// take, fail the load alone: its end is queued, the host's stream is
// cancelled, and level 0 keeps its movie (nothing was reset).
TEST_F(URLStreams, ALoadOfLevelZeroThatShowsNothingOrEndsWhereItMayNotFailsAlone) {
  const Bytes movie = MovieBytes();
  const struct {
    const char* name;
    std::string first;
    const char16_t* location;
  } cases[] = {
      {"a page", "<html><body>Log in first</body></html>", nullptr},
      {"a movie of SWF 10", std::string("FWS\x0a\x40\x00\x00\x00\x00", 8), nullptr},
      {"a movie at a script URL", std::string(movie.begin(), movie.end()), u"javascript:go()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Movie* zero = player()->movies().level_zero();
    const uint8_t* old_data = zero->data();
    const uint16_t frames = zero->frame_count;
    LoadRequest* r = LevelZeroRequest(player());
    int16_t ok = 0;
    EI_URLStreamBuffer* d = Headers(r, {}, {}, &ok);
    ASSERT_NE(nullptr, d);
    if (c.location) {
      const std::u16string url = c.location;
      const EI_Text text = {url.c_str(), kTextUTF16, static_cast<uint32_t>(url.size())};
      EXPECT_EQ(1, EI_SetURLStreamLocation(handle, static_cast<uint16_t>(r->id), &text, kLocationURL));
    }
    host.cancelled_streams.clear();
    EXPECT_EQ(nullptr, Write(r, d, reinterpret_cast<const uint8_t*>(c.first.data()),
                             static_cast<uint32_t>(c.first.size())));
    EXPECT_EQ(nullptr, r->target_movie);
    EXPECT_TRUE(player()->IsEventQueued(kEventURLStreamDestroyed));
    EXPECT_FALSE(player()->IsEventQueued(kEventURLStreamOpened));
    EXPECT_EQ(std::vector<uint16_t>{static_cast<uint16_t>(r->id)}, host.cancelled_streams);
    EXPECT_EQ(old_data, zero->data());
    EXPECT_EQ(frames, zero->frame_count);
    EXPECT_FALSE(player()->stopping());
    DiscardEvents();
  }
}

}  // namespace
