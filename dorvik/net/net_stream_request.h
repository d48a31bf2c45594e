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
// The body goes from the HTTP object straight into the engine's buffer, as
// much as that buffer takes at a step: the request holds no copy of its
// own. While the player is paused or the engine has given no buffer,
// nothing is read, and what arrives stays with the transport, whose
// buffers the process's TransferBudget bounds (the transport then holds its
// server back).
#ifndef DORVIK_NET_NET_STREAM_REQUEST_H_
#define DORVIK_NET_NET_STREAM_REQUEST_H_

#include "dorvik/net/cache_folder.h"
#include "dorvik/net/stream_request.h"

class HTTPObject;

class NetStreamRequest : public StreamRequest {
 public:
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
  uint32_t received() const { return received_; }
  uint32_t expected() const { return expected_; }
  int noBufferCount() const { return noBufferCount_; }
  bool capturing() const { return capture_.file >= 0; }

 private:
  void ProcessHeaders();
  // Closes the stream with the HTTP object's status; the capture is kept
  // or dropped by success.
  void Finish(bool success);
  void OpenCapture();
  void WriteCapture(const uint8_t* bytes, size_t n);
  // Ends the copy: kept when the answer succeeded and came from the URL
  // itself, else removed with the reason in the log.
  void EndCapture(bool success);
  void DropCapture(const char* why);

  HTTPObject* http_;
  uint32_t expected_;
  uint32_t received_;
  StreamHeaderList* headers_;
  int noBufferCount_;
  StreamCacheCopy capture_;
  char* capturePath_;
};

#endif  // DORVIK_NET_NET_STREAM_REQUEST_H_
