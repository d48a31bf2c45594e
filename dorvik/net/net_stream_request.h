// NetStreamRequest: an http://, https://, ftp:// or feed:// stream over one
// HTTPObject. The response headers become the stream's headers and final
// location, the body goes to the engine in buffer-sized pieces, data is
// held back while the player is paused or the engine has no buffer, and
// the stream closes with the HTTP status. An error answer (status 400 and
// above) gives the engine only the close: no load takes an error's body. With captureCache every byte
// passed on is also written under the capture folder, where a later run
// with useCache reads it back: only an answer that succeeded whole and
// came from the URL itself is kept, with the record of its site, since the
// later run gives it as that URL's answer (and only to a URL of that site).
//
// The local buffer is the only copy between the HTTP object and the
// engine. It is read from the front through an offset and compacted only
// when the consumed front is large against what is held, so moving pieces
// out costs a few copies of each byte at most, not one move of the whole
// buffer per piece. Reading stops while the buffer already covers
// a whole engine buffer and the total would reach kHoldLimit, and no read
// takes the buffer past kHoldLimit (or one engine buffer, when that is
// larger): what the transport holds beyond stays there.
#ifndef DORVIK_NET_NET_STREAM_REQUEST_H_
#define DORVIK_NET_NET_STREAM_REQUEST_H_

#include "dorvik/net/cache_folder.h"
#include "dorvik/net/stream_request.h"

class HTTPObject;

class NetStreamRequest : public StreamRequest {
 public:
  static constexpr uint32_t kHoldLimit = 2097152;
  // Steps in a row with data waiting and no engine buffer before the
  // stream ends; a piece passed to the engine starts the count again.
  static constexpr int kNoBufferSteps = 100;

  NetStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                   StreamObject* owner, ClientSettings* settings);
  ~NetStreamRequest() override;

  int Open() override;
  void Load(EI_URLStreamBuffer* descriptor) override;
  void Cancel() override;
  void Step() override;
  bool IsDone() override;
  void DumpRow() override;

  HTTPObject* http() const { return http_; }
  uint32_t buffered() const { return static_cast<uint32_t>(localEnd_ - localStart_); }
  uint32_t received() const { return received_; }
  uint32_t expected() const { return expected_; }
  int noBufferCount() const { return noBufferCount_; }
  bool capturing() const { return capture_.file >= 0; }

 private:
  void ProcessHeaders();
  // Closes the stream with the HTTP object's status; the capture is kept
  // or dropped by success.
  void Finish(bool success);
  // Reads up to available bytes from the HTTP object to the buffer's end.
  void ReadAvailable(uint32_t available);
  void Consume(size_t n);
  void OpenCapture();
  void WriteCapture(const uint8_t* bytes, size_t n);
  // Ends the copy: kept when the answer succeeded and came from the URL
  // itself, else removed with the reason in the log.
  void EndCapture(bool success);
  void DropCapture(const char* why);

  HTTPObject* http_;
  uint8_t* local_;
  size_t localStart_;
  size_t localEnd_;
  size_t localCapacity_;
  uint32_t expected_;
  uint32_t received_;
  StreamHeaderList* headers_;
  int noBufferCount_;
  StreamCacheCopy capture_;
  char* capturePath_;
};

#endif  // DORVIK_NET_NET_STREAM_REQUEST_H_
