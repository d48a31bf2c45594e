// Load requests fed by the test as their host: a feed for any opened
// request, and a request whose host stream is the test itself.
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
#include "player/core/load_request.h"
#include "player/core/movie.h"

// What a host does with the stream of an opened load request: the open
// with its response status, headers, the final URL, data written into the
// room the target movie hands out, the end of the stream, a failure; each
// through the request's real notifications.
class URLStreamFeed {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  explicit URLStreamFeed(LoadRequest* request) : request_(request) {}

  // The stream opened with the response status; now runs the player's
  // handler at once, else the player posts it.
  int Opened(uint32_t status, bool now = true) {
    request_->response_status = status;
    return request_->NotifyOpened(now);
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
    if (!request_->SetHeaders(static_cast<uint16_t>(headers.size()), names.data(),
                              values.data())) {
      return false;
    }
    Movie* target = request_->target_movie;
    if (!target) return true;
    target->load_flags = request_->flags;
    room_ = target->PrepareReceiveBuffer(length, &capacity_);
    if (length > 0) target->SetExpectedTotal(length);
    return room_ != nullptr;
  }
  // The final URL: a request takes data only once it was accepted (data
  // before it ends the stream).
  int SendFinalURL(const char* url) { return request_->NotifyFinalURL(url); }
  // Writes the bytes into the room the target hands out, as much as it
  // takes each time, posting each delivery; false when it took less.
  bool SendData(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      Movie* target = request_->target_movie;
      if (!room_ || capacity_ <= 0 || !target) return false;
      int32_t n = static_cast<int32_t>(bytes.size() - sent);
      if (n > capacity_) n = capacity_;
      std::memcpy(room_, bytes.data() + sent, static_cast<size_t>(n));
      sent += static_cast<size_t>(n);
      uint8_t* written = room_;
      room_ = target->TakeStreamData(request_, &written, n, &capacity_);
      request_->NotifyData(written, n, Movie::kLoadShare, false);
    }
    return true;
  }
  void SendClose() { request_->NotifyClosed(false); }
  void SendFailure() { request_->NotifyDestroyed(); }

 private:
  LoadRequest* request_;
  uint8_t* room_ = nullptr;
  int32_t capacity_ = 0;
};

// A load request whose host stream is the test: it records its opens and
// cancels, and the test feeds it as a host would.
class ScriptedURLRequest : public LoadRequest {
 public:
  using Headers = URLStreamFeed::Headers;

  explicit ScriptedURLRequest(CorePlayer* player) : LoadRequest(player), feed_(this) {}

  bool Open() override {
    ++opens;
    return true;
  }
  void CancelHost() override { ++cancels; }

  int Opened(uint32_t status, bool now = true) { return feed_.Opened(status, now); }
  bool SendHeaders(const Headers& headers, int32_t length = 0) {
    return feed_.SendHeaders(headers, length);
  }
  int SendFinalURL(const char* url) { return feed_.SendFinalURL(url); }
  bool SendData(const std::string& bytes) { return feed_.SendData(bytes); }
  void SendClose() { feed_.SendClose(); }
  void SendFailure() { feed_.SendFailure(); }

  int opens = 0;
  int cancels = 0;

 private:
  URLStreamFeed feed_;
};

#endif  // TESTS_SUPPORT_SCRIPTED_URL_REQUEST_H_
