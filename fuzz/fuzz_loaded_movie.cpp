// A movie loaded by a master movie at level 0, as its child: into _level1,
// into a clip (loadMovie) or as the library the master imports from
// (ImportAssets, ImportAssets2). The host hands the child's bytes over in
// small pieces, a few each frame, while the master plays on.
//
// The first byte chooses: bits 0-1 how the master loads the child (level,
// clip, ImportAssets, ImportAssets2); bit 2 the length announced in the
// headers; bit 3 what the master does with it later (unloads the level or
// the clip, attaches the imported symbol each frame); bit 4 a host whose
// close reports a failure; bits 5-7 the largest piece (4 to 512 bytes).
// The second seeds the piece sizes; the rest is the child.
//
// Besides the sanitizers' findings, every run checks that a child never
// stops the player: once the child's load has ended (whole, failed,
// refused or never opened), the counter the master's own frames increment,
// read through the host interface, still grows. The child comes from
// another site than the master, so none of its code may reach the master.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/structure_mutator.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/root_variables.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr const char* kMasterUrl = "http://a.example/master.swf";
constexpr const char* kChildUrl = "http://b.example/child.swf";
constexpr const char* kPolicyUrl = "http://b.example/crossdomain.xml";
constexpr const char* kPolicy =
    "<?xml version=\"1.0\"?><cross-domain-policy>"
    "<allow-access-from domain=\"a.example\"/></cross-domain-policy>";

// Frames the child's bytes take at most to arrive, frames before a stream
// that never opens counts as ended, and frames played after the end.
constexpr int kDeliveryFrames = 8;
constexpr int kOpenFrames = 6;
constexpr int kFramesAfter = 6;

enum LoadKind { kIntoLevel = 0, kIntoClip = 1, kImport = 2, kImport2 = 3 };

void Script(swftest::Actions* actions, const std::string& text) {
  std::string error;
  if (!swftest::WriteScript(actions, text, &error)) {
    std::fprintf(stderr, "fuzz_loaded_movie: master script: %s\n", error.c_str());
    __builtin_trap();
  }
}

// Frame 1 starts the load (or imports) and sets the counter; frames 2 and
// 3 each count one and loop. The symbols imported are the names the seed
// children export.
swftest::Bytes MasterMovie(LoadKind kind, bool later) {
  swftest::Movie m(kind == kImport ? 7 : 8);
  // A short interval keeps a child's share of each frame small.
  m.SetFrameRate(60);
  const std::string url = kChildUrl;
  if (kind == kImport || kind == kImport2) {
    const std::vector<swftest::Asset> assets = {{1, "clip"}, {2, "shape"}, {3, "sound"}};
    if (kind == kImport) {
      m.ImportAssets(url, assets);
    } else {
      m.ImportAssets2(url, assets);
    }
    m.PlaceObject2(1, 1).SetName("imported");
    m.PlaceObject2(2, 2);
  }
  std::string first = "ticks = 0;\n";
  if (kind == kIntoLevel) first += "loadMovieNum(\"" + url + "\", 1);\n";
  if (kind == kIntoClip) {
    first += "_root.createEmptyMovieClip(\"holder\", 5);\nholder.loadMovie(\"" + url + "\");\n";
  }
  Script(&m.DoAction(), first);
  m.ShowFrame();
  std::string count = "ticks = ticks + 1;\n";
  if (later && kind == kIntoLevel) count += "if (ticks == 4) unloadMovieNum(1);\n";
  if (later && kind == kIntoClip) count += "if (ticks == 4) holder.unloadMovie();\n";
  if (later && (kind == kImport || kind == kImport2)) {
    count += "_root.attachMovie(\"clip\", \"copy\" + ticks, 10 + ticks % 3);\n";
  }
  Script(&m.DoAction(), count);
  m.ShowFrame();
  swftest::Actions& loop = m.DoAction();
  Script(&loop, count);
  loop.GotoFrame(1).Play();
  m.ShowFrame();
  return m.Finish();
}

// The master's counter as the port reads a root variable; -1 when it has
// none.
long Ticks(enginetest::EngineDriver& driver) {
  std::string text;
  const int32_t answer = ReadRootVariable(
      driver.handle(), "ticks",
      [](void* context, const char* value) { *static_cast<std::string*>(context) = value; }, &text);
  if (answer != kRootVariableText || text.empty()) return -1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return *end == 0 ? value : -1;
}

// The host's side of the child's stream: headers, then pieces of the
// body into the room the player hands out, then the close.
class ChildStream {
 public:
  ChildStream(enginetest::EngineDriver& driver, const std::vector<uint8_t>& body, uint8_t mode,
              uint8_t seed)
      : driver_(driver),
        body_(body),
        announce_(mode & 4),
        fail_close_(mode & 16),
        largest_(4u << ((mode >> 5) & 7)),
        seed_(seed * 2654435761u + 1) {}

  bool opened() const { return id_ >= 0; }
  bool ended() const { return ended_; }

  // Answers the streams the player opened since the last call: the policy
  // file whole, the child's headers, a failure for anything else.
  void AnswerOpens() {
    const auto& opens = driver_.system_host().stream_opens;
    while (answered_ < opens.size()) {
      const auto& open = opens[answered_++];
      const std::string url = open.protocol + open.host + open.location;
      const uint16_t id = static_cast<uint16_t>(open.stream);
      if (url == kChildUrl && id_ < 0) {
        id_ = id;
        room_ = Headers(id, announce_ ? body_.size() : 0, kChildUrl);
        if (!room_) ended_ = true;
      } else if (url == kPolicyUrl) {
        const std::string policy = kPolicy;
        EI_URLStreamBuffer* room = Headers(id, policy.size(), kPolicyUrl);
        size_t sent = 0;
        while (room && room->buffer && room->capacity > 0 && sent < policy.size()) {
          const size_t n = std::min<size_t>(room->capacity, policy.size() - sent);
          std::copy(policy.begin() + static_cast<long>(sent), policy.begin() + static_cast<long>(sent + n),
                    room->buffer);
          room->length = static_cast<uint32_t>(n);
          sent += n;
          room = streams()->WriteURLStreamData(driver_.handle(), id, room);
        }
        if (room) streams()->CloseURLStream(driver_.handle(), id, sent == policy.size() ? 1 : 0, 200);
      } else {
        streams()->CloseURLStream(driver_.handle(), id, 0, 404);
      }
    }
  }

  // This frame's share of the body, in pieces; the close after the last.
  void Deliver() {
    if (id_ < 0 || ended_) return;
    const size_t share = (body_.size() + kDeliveryFrames - 1) / kDeliveryFrames;
    const size_t until = std::min(body_.size(), sent_ + (share ? share : 1));
    while (sent_ < until) {
      if (Cancelled()) {
        ended_ = true;
        return;
      }
      if (!room_ || !room_->buffer || room_->capacity == 0) {
        // The player offers no room: the port's transfer waits and then
        // times out, and the player hears of that.
        Close(false);
        return;
      }
      seed_ = seed_ * 1103515245u + 12345u;
      size_t n = 1 + (seed_ >> 8) % largest_;
      n = std::min({n, static_cast<size_t>(room_->capacity), body_.size() - sent_});
      std::copy(body_.begin() + static_cast<long>(sent_), body_.begin() + static_cast<long>(sent_ + n),
                room_->buffer);
      room_->length = static_cast<uint32_t>(n);
      sent_ += n;
      room_ = streams()->WriteURLStreamData(driver_.handle(), static_cast<uint16_t>(id_), room_);
    }
    if (sent_ < body_.size()) return;
    // The port closes a stream the player did not cancel, also when it
    // took the last bytes without offering more room.
    Close(!fail_close_);
  }

 private:
  const EI_URLStreamFunctions* streams() const { return driver_.entry_points()->url_stream; }

  EI_URLStreamBuffer* Headers(uint16_t id, size_t length, const std::string& url) {
    const std::string text = std::to_string(length);
    // The policy file with its type, as a server sends one.
    const bool policy = url == kPolicyUrl;
    const char* names[] = {"Content-Type", "Content-Length"};
    const char* values[] = {"text/x-cross-domain-policy", text.c_str()};
    const int skip = policy ? 0 : 1;
    const EI_URLStreamHeaders headers = {static_cast<uint16_t>((length ? 2 : 1) - skip), names + skip,
                                         values + skip};
    int16_t ok = 0;
    EI_URLStreamBuffer* room = streams()->SetURLStreamHeaders(driver_.handle(), id, &headers, &ok);
    if (!ok && !room) return nullptr;
    // The port's strings are UTF-16.
    const std::u16string wide(url.begin(), url.end());
    const EI_Text location = {wide.c_str(), kTextUTF16, static_cast<uint32_t>(wide.size())};
    streams()->SetURLStreamLocation(driver_.handle(), id, &location, 1);
    return room;
  }

  void Close(bool success) {
    if (!Cancelled()) streams()->CloseURLStream(driver_.handle(), static_cast<uint16_t>(id_), success ? 1 : 0, 200);
    ended_ = true;
  }

  bool Cancelled() const {
    for (uint16_t c : driver_.system_host().cancelled_streams) {
      if (c == id_) return true;
    }
    return false;
  }

  enginetest::EngineDriver& driver_;
  const std::vector<uint8_t>& body_;
  const bool announce_;
  const bool fail_close_;
  const uint32_t largest_;
  uint32_t seed_;
  size_t answered_ = 0;
  int32_t id_ = -1;
  EI_URLStreamBuffer* room_ = nullptr;
  size_t sent_ = 0;
  bool ended_ = false;
};

}  // namespace

DV_FUZZ_STRUCTURE_MUTATOR(fuzzmut::Layout::kStream)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t mode = data[0];
  const LoadKind kind = static_cast<LoadKind>(mode & 3);
  const std::vector<uint8_t> child(data + 2, data + size);
  static const std::vector<uint8_t> masters[8] = {
      MasterMovie(kIntoLevel, false), MasterMovie(kIntoClip, false), MasterMovie(kImport, false),
      MasterMovie(kImport2, false),   MasterMovie(kIntoLevel, true), MasterMovie(kIntoClip, true),
      MasterMovie(kImport, true),     MasterMovie(kImport2, true)};

  enginetest::DriverOptions options = fuzzhost::Options();
  options.movie_url = kMasterUrl;
  enginetest::EngineDriver driver(options);
  if (!driver.ok()) return 0;
  // The player's own time limits: the shortened ones of the other targets
  // suspend any run past 30 ms, below the share a child's run has of each
  // frame, and the frames would wait for the suspended run.
  if (!driver.Load(masters[(mode & 3) | ((mode & 8) ? 4 : 0)])) {
    std::fprintf(stderr, "fuzz_loaded_movie: the master movie was refused\n");
    __builtin_trap();
  }
  ChildStream stream(driver, child, mode, data[1]);
  int frame = 0;
  for (; frame < kOpenFrames + kDeliveryFrames && !stream.ended(); ++frame) {
    driver.Step();
    stream.AnswerOpens();
    stream.Deliver();
    if (!stream.opened() && frame + 1 >= kOpenFrames) break;
  }
  // A child still arriving after its frames counts as ended too: the
  // master must not wait on it.
  const long before = Ticks(driver);
  for (int i = 0; i < kFramesAfter; ++i) {
    driver.Step();
    stream.AnswerOpens();
  }
  const long after = Ticks(driver);
  if (after <= before || after < 1) {
    std::fprintf(stderr, "fuzz_loaded_movie: master stopped (kind %d, counter %ld, then %ld)\n",
                 static_cast<int>(kind), before, after);
    __builtin_trap();
  }
  return 0;
}
