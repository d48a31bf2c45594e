// A load request whose host stream is the test: it records its opens and
// cancels, and the test delivers what a host would (the open with its
// response status, headers, the final URL, data written into the room the
// target movie hands out, the end of the stream, a failure) through the
// request's real notifications.
//
// Inline on purpose: the support library is linked after the player.
#ifndef TESTS_SUPPORT_SCRIPTED_URL_REQUEST_H_
#define TESTS_SUPPORT_SCRIPTED_URL_REQUEST_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"

class ScriptedURLRequest : public LoadRequest {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  explicit ScriptedURLRequest(CorePlayer* player) : LoadRequest(player) {}

  bool Open() override {
    ++opens;
    return true;
  }
  void CancelHost() override { ++cancels; }

  // The stream opened with the response status; now runs the player's
  // handler at once, else the player posts it.
  int Opened(uint32_t status, bool now = true) {
    response_status = status;
    return NotifyOpened(now);
  }
  // The response headers; with a length the target expects it. The target
  // then hands out the room for the first bytes.
  bool SendHeaders(const Headers& headers, int32_t length = 0) {
    std::vector<const char*> names;
    std::vector<const char*> values;
    for (const auto& h : headers) {
      names.push_back(h.first.c_str());
      values.push_back(h.second.c_str());
    }
    if (!SetHeaders(static_cast<uint16_t>(headers.size()), names.data(), values.data())) {
      return false;
    }
    if (!target_movie) return true;
    target_movie->load_flags = flags;
    room_ = target_movie->PrepareReceiveBuffer(length, &capacity_);
    if (length > 0) target_movie->SetExpectedTotal(length);
    return room_ != nullptr;
  }
  // The final URL: a request takes data only once it was accepted (data
  // before it ends the stream).
  int SendFinalURL(const char* url) { return NotifyFinalURL(url); }
  // Writes the bytes into the room the target hands out, as much as it
  // takes each time, posting each delivery; false when it took less.
  bool SendData(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (!room_ || capacity_ <= 0 || !target_movie) return false;
      int32_t n = static_cast<int32_t>(bytes.size() - sent);
      if (n > capacity_) n = capacity_;
      std::memcpy(room_, bytes.data() + sent, static_cast<size_t>(n));
      sent += static_cast<size_t>(n);
      uint8_t* written = room_;
      room_ = target_movie->TakeStreamData(this, &written, n, &capacity_);
      NotifyData(written, n, Movie::kLoadShare, false);
    }
    return true;
  }
  void SendClose() { NotifyClosed(false); }
  void SendFailure() { NotifyDestroyed(); }

  int opens = 0;
  int cancels = 0;

 private:
  uint8_t* room_ = nullptr;
  int32_t capacity_ = 0;
};

#endif  // TESTS_SUPPORT_SCRIPTED_URL_REQUEST_H_
