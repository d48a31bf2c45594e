// URL streams of a real player instance whose engine stream entries are a
// recording double: the instance's handle points at a table whose four
// URL-stream slots record what the port hands over, answer with buffers
// of a chosen capacity (or hold them back), and check that no write is
// longer than the buffer it fills. Everything else of the instance is
// real (privileges, pause flag, settings, the StreamObject it made).
#ifndef TESTS_DORVIK_NET_STREAM_FIXTURE_H_
#define TESTS_DORVIK_NET_STREAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/stream_object.h"
#include "dorvik/net/stream_request.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/system_interface.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/dorvik/net/engine_host_text.h"

// What the engine saw of one stream.
struct RecordedStream {
  std::vector<std::pair<std::string, std::string>> headers;
  int header_calls = 0;
  std::vector<std::string> locations;
  std::string data;
  std::vector<uint32_t> writes;  // lengths, in order
  int closes = 0;
  int success = -1;
  int status = -1;
  bool overflow = false;  // a write longer than its buffer
  // Events in order: 'H' headers, 'L' location, 'W' write, 'C' close.
  std::string order;

  EI_URLStreamBuffer descriptor = {};
  std::vector<uint8_t> storage;

  std::string Header(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return h.second;
    return "<none>";
  }
};

class EngineStreamDouble {
 public:
  EngineStreamDouble() {
    table_.SetURLStreamHeaders = &Headers;
    table_.SetURLStreamLocation = &Location;
    table_.WriteURLStreamData = &Write;
    table_.CloseURLStream = &Close;
    interface_.url_stream = &table_;
    current_ = this;
  }
  ~EngineStreamDouble() { current_ = nullptr; }

  EI_Interface* interface() { return &interface_; }

  // Capacity of every buffer handed out; 0 hands out descriptors without room.
  uint32_t capacity = 4096;
  // Answers no buffer to headers and writes.
  bool hold = false;
  // Refuses every stream at its headers: no buffer, and the ok word 0.
  bool refuse = false;
  // Called after each entry, for tests that act from inside the engine.
  std::function<void(char kind, uint16_t stream)> on_call;

  std::map<uint16_t, RecordedStream> streams;

  // The stream's descriptor with a fresh empty buffer of the capacity.
  EI_URLStreamBuffer* Offer(uint16_t stream) {
    RecordedStream& s = streams[stream];
    s.storage.assign(capacity + 16, 0xEE);
    s.descriptor.buffer = capacity ? s.storage.data() : nullptr;
    s.descriptor.capacity = capacity;
    s.descriptor.length = 0;
    return &s.descriptor;
  }

 private:
  static EI_URLStreamBuffer* Headers(ZQ_Object*, uint16_t stream, const EI_URLStreamHeaders* list, int16_t* ok) {
    EngineStreamDouble* d = current_;
    RecordedStream& s = d->streams[stream];
    ++s.header_calls;
    s.order += 'H';
    for (int i = 0; list && i < list->count; ++i)
      s.headers.emplace_back(list->names[i] ? list->names[i] : "", list->values[i] ? list->values[i] : "");
    if (ok) *ok = d->refuse ? 0 : 1;
    EI_URLStreamBuffer* answer = d->hold || d->refuse ? nullptr : d->Offer(stream);
    if (d->on_call) d->on_call('H', stream);
    return answer;
  }
  static int32_t Location(ZQ_Object*, uint16_t stream, const EI_Text* url, int32_t) {
    EngineStreamDouble* d = current_;
    RecordedStream& s = d->streams[stream];
    s.order += 'L';
    s.locations.push_back(EngineReadsHostText(url));
    if (d->on_call) d->on_call('L', stream);
    return 1;
  }
  static EI_URLStreamBuffer* Write(ZQ_Object*, uint16_t stream, EI_URLStreamBuffer* b) {
    EngineStreamDouble* d = current_;
    RecordedStream& s = d->streams[stream];
    s.order += 'W';
    s.writes.push_back(b->length);
    if (b->length > b->capacity || b != &s.descriptor) {
      s.overflow = true;
    } else if (b->length) {
      s.data.append(reinterpret_cast<const char*>(b->buffer), b->length);
    }
    EI_URLStreamBuffer* answer = d->hold ? nullptr : d->Offer(stream);
    if (d->on_call) d->on_call('W', stream);
    return answer;
  }
  static int32_t Close(ZQ_Object*, uint16_t stream, int32_t success, int32_t status) {
    EngineStreamDouble* d = current_;
    RecordedStream& s = d->streams[stream];
    s.order += 'C';
    ++s.closes;
    s.success = success;
    s.status = status;
    if (d->on_call) d->on_call('C', stream);
    return 1;
  }

  static EngineStreamDouble* current_;
  EI_URLStreamFunctions table_ = {};
  EI_Interface interface_ = {};
};

inline EngineStreamDouble* EngineStreamDouble::current_ = nullptr;

// One URL as the engine's open record carries it.
struct TestURL {
  std::string protocol;
  std::string host;
  uint16_t port = 0;
  std::string path;
};

class StreamTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    saved_options_ = HTTPObject::GlobalOptions();
  }
  void TearDown() override {
    // The engine gets its own table back before the instances go.
    for (auto& m : made_) m.first->interface = m.second;
    made_.clear();
    HTTPObject::SetGlobalOptions(saved_options_);
    ClientTest::TearDown();
  }

  // An instance whose stream entries are the double's.
  ClientObject* MakeInstance(bool master, uint32_t privileges = 0) {
    ClientObject* c = Make(master);
    if (!c || !c->handle() || !c->stream()) return nullptr;
    c->setPrivileges(privileges);
    made_.emplace_back(c->handle(), c->handle()->interface);
    c->handle()->interface = engine_.interface();
    return c;
  }

  // Opens the URL on the instance's stream object as the engine does.
  int Open(ClientObject* c, const TestURL& u, uint16_t stream, const char* post = nullptr) {
    SI_URLStreamOpen record = {};
    record.protocol = u.protocol.c_str();
    record.host = u.host.c_str();
    record.port = u.port;
    record.location = u.path.c_str();
    record.post_data = post;
    record.post = post ? 1 : 0;
    return c->stream()->OpenURLStream(c->handle(), &record, stream);
  }

  int RequestCount(ClientObject* c) {
    int n = 0;
    for (StreamRequest* r = c->stream()->requests(); r; r = r->next()) ++n;
    return n;
  }

  // Pumps the instance's streams until pred holds; false after timeout_ms.
  bool PumpUntil(ClientObject* c, const std::function<bool()>& pred, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      c->stream()->Pump();
      usleep(200);
    }
    return true;
  }
  bool PumpUntilClosed(ClientObject* c, uint16_t stream, int timeout_ms = 10000) {
    return PumpUntil(c, [&] { return engine_.streams[stream].closes > 0; }, timeout_ms);
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  EngineStreamDouble engine_;
  std::vector<std::pair<ZQ_Object*, EI_Interface*>> made_;
  uint32_t saved_options_ = 0;
};

#endif  // TESTS_DORVIK_NET_STREAM_FIXTURE_H_
