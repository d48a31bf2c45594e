#include "dorvik/net/net_stream_request.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/net/cache_folder.h"
#include "dorvik/net/http_object.h"
#include "player/host/entry_records.h"

namespace {

bool VerboseLog() { return (HTTPObject::GlobalOptions() & HTTPObject::kOptVerboseProgressLog) != 0; }

}  // namespace

NetStreamRequest::NetStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                                   StreamObject* owner, ClientSettings* settings)
    : StreamRequest(player, url, stream_id, owner, settings),
      http_(nullptr),
      expected_(0),
      received_(0),
      headers_(nullptr),
      noBufferCount_(0),
      capturePath_(nullptr) {}

NetStreamRequest::~NetStreamRequest() {
  if (http_) {
    http_->ReleaseCacheRef();
    HTTPObject::DestroyHTTPObject(http_);
  }
  FreeStreamHeaderList(headers_);
  DropCapture("the load ended before its answer did");
  DV_FREE(capturePath_);
}

int NetStreamRequest::Open() {
  const int debug = ClientObject::Options().netOpenDebug;
  if (debug > 0)
    DorvikDebug::Print("NetStreamRequest::Open(%d): Opening protocol '%s' host '%s' port %d location '%s'\n",
                       streamId_, url_.protocol, url_.host, url_.port, url_.path);
  http_ = HTTPObject::CreateHTTPObject(player_, url_.protocol, url_.host, url_.port, url_.path,
                                       url_.post ? HTTPObject::kPost : HTTPObject::kGet, url_.postData,
                                       url_.postLength);
  if (!http_) {
    DorvikDebug::PrintLevel(kDebugError, "NetStreamRequest::Open(%d) ERROR - failed to instantiate http object\n",
                            streamId_);
    done_ = true;
    return 0;
  }
  if (http_->IsClosed()) {
    DorvikDebug::PrintLevel(kDebugError, "NetStreamRequest::Open(%d) ERROR - http object failed to open handle\n",
                            streamId_);
    HTTPObject::DestroyHTTPObject(http_);
    http_ = nullptr;
    done_ = true;
    return 0;
  }
  if (debug > 0) DorvikDebug::Print("NetStreamRequest::Open(%d) opened http object id %d\n", streamId_, http_->id());
  http_->SetCacheObject(cache_);
  http_->setStreamId(streamId_);
  http_->AddHeader("User-Agent", HTTPObject::kUserAgent);
  http_->AddHeader("Pragma", "Dorvik");
  http_->AddHeader("Connection", "close");
  if (url_.post) {
    if (url_.contentType) {
      const size_t n = strlen(url_.contentType) + sizeof "Content-Type: ";
      auto* line = static_cast<char*>(DV_MALLOC(n));
      if (line) {
        snprintf(line, n, "Content-Type: %s", url_.contentType);
        http_->AddHeaderLine(line);
        DV_FREE(line);
      }
    } else if (url_.secondContentType) {
      http_->AddHeader("Content-Type", url_.secondContentType);
    }
  }
  http_->Begin();
  if (settings_ && settings_->captureCache) OpenCapture();
  return 1;
}

void NetStreamRequest::OpenCapture() {
  char* path = StreamCachePath(url_.path);
  if (!path) return;
  DorvikDebug::Print("NetStreamRequest::Open() caching to %s\n", path);
  // Only below the capture folder: no ".." and no link is followed.
  if (BeginStreamCacheCopy(path, &capture_)) {
    capturePath_ = path;
    return;
  }
  DorvikDebug::PrintLevel(kDebugError, "NetStreamRequest::Open() can't open %s for caching\n", path);
  DV_FREE(path);
}

void NetStreamRequest::WriteCapture(const uint8_t* bytes, size_t n) {
  while (capture_.file >= 0 && n > 0) {
    const ssize_t wrote = write(capture_.file, bytes, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A full stick ends the copy, not the stream.
      DropCapture("the capture folder took no more");
      return;
    }
    bytes += wrote;
    n -= static_cast<size_t>(wrote);
  }
}

void NetStreamRequest::DropCapture(const char* why) {
  if (capture_.file < 0) return;
  DorvikDebug::Print("NetStreamRequest(%d) %s: not kept in %s\n", streamId_, why, capturePath_ ? capturePath_ : "");
  DropStreamCacheCopy(&capture_);
}

void NetStreamRequest::EndCapture(bool success) {
  if (capture_.file < 0) return;
  if (!success) {
    DropCapture("the load failed");
    return;
  }
  if (http_ && http_->redirected()) {
    // The next run would give it as this URL's answer, from this site.
    char shown[1024];
    char why[1100];
    snprintf(why, sizeof why, "the answer came from %s", HTTPLogURL(http_->url(), shown, sizeof shown));
    DropCapture(why);
    return;
  }
  // The folder is keyed by the path alone: the copy goes with its site.
  char origin[kStreamCacheOriginMax + 1];
  if (!StreamCacheOrigin(url_.protocol, url_.host, url_.port, origin, sizeof origin)) {
    DropCapture("its site is too long to record");
    return;
  }
  if (!KeepStreamCacheCopy(&capture_, origin))
    DorvikDebug::PrintLevel(kDebugError, "NetStreamRequest(%d) could not keep %s with its site %s\n", streamId_,
                            capturePath_ ? capturePath_ : "", origin);
}

void NetStreamRequest::Load(EI_URLStreamBuffer* descriptor) {
  DorvikDebug::Print("NetStreamRequest::Load(%d) buff=%08lx\n", streamId_, Addr(descriptor));
  KeepDescriptor(descriptor);
  buffer_ = descriptor;
}

void NetStreamRequest::Cancel() {
  DorvikDebug::Print("NetStreamRequest::Cancel(%d)\n", streamId_);
  if (http_) http_->Cancel();
  DropCapture("the load was cancelled");
  done_ = true;
}

bool NetStreamRequest::IsDone() {
  if (http_) http_->Done();
  return done_;
}

void NetStreamRequest::DumpRow() {
  DorvikDebug::Print("<tr><td>&nbsp;</td><td>0x%08lx</td><td>&nbsp;</td><td>%d read=%lu</td></tr>\n", Addr(this),
                     streamId_, static_cast<unsigned long>(received_));
}

void NetStreamRequest::ProcessHeaders() {
  headers_ = NewStreamHeaderList();
  if (!headers_) return;
  for (int i = 0; i < http_->GetHeaderCount(); ++i)
    AppendStreamHeader(headers_, http_->GetHeaderName(i), http_->GetHeaderValue(i));
  if (const char* length = http_->GetHeader("Content-length")) {
    expected_ = static_cast<uint32_t>(strtoul(length, nullptr, 10));
  } else if (http_->cached()) {
    expected_ = http_->BytesAvailable();
  }
  const char* type = http_->GetHeader("Content-type");
  DorvikDebug::Print("NetStreamRequest::ProcessHeaders(%d) content-type: %s data expected: %ld\n", streamId_,
                     type ? type : "(none)", static_cast<long>(expected_));
  buffer_ = SendHeaders(headers_);
  if (!buffer_ && !done_)
    DorvikDebug::PrintLevel(kDebugError, "NetworkStreamRequest::ProcessHeaders(%d): no buffer\n", streamId_);
  if (done_ || !http_->url()) return;
  SendLocation(http_->url());
}

void NetStreamRequest::Step() {
  if (IsDone()) return;
  uint32_t available = 0;
  if (http_) {
    http_->Step();
    // A transfer that ended with no response at all (a refused or failed
    // connection) has no headers to give: the engine hears only the close,
    // as a load that failed before any data.
    const bool no_response = http_->statusCode() == 0 && !http_->cached() && http_->GetHeaderCount() == 0 &&
                             http_->BytesAvailable() == 0;
    // An error answer (status 400 and above) is no answer to the load: the
    // engine hears only the close with its status, as for a load that
    // failed before any data. Its headers would attach the load's target
    // (a load of level 0 resets the player for the new movie) and its body
    // would be taken for the movie, text or sound asked for.
    if (!headers_ && http_->statusCode() >= 400) {
      DorvikDebug::Print("NetStreamRequest::Step(%d) error answer %d: nothing of it goes to the engine\n", streamId_,
                         http_->statusCode());
      Finish(false);
      return;
    }
    if (!headers_ && http_->HeadersComplete() && !no_response) {
      ProcessHeaders();
      if (done_) return;
    }
    available = http_->BytesAvailable();
  }
  if (available > 0) {
    if (HasRoom(buffer_)) {
      bool paused = false;
      if (ClientObject* instance = ClientObject::ForPlayer(player_)) {
        paused = instance->paused() != 0;
      } else {
        DorvikDebug::PrintLevel(kDebugWarning,
                                "NetStreamRequest::Step(%d) unable to get ClientObject for mmobj=0x%08lx\n", streamId_,
                                Addr(player_));
      }
      if (!paused) {
        // Data moves: only steps without a buffer in a row count towards
        // the end, so a long stream the engine takes slowly plays on.
        noBufferCount_ = 0;
        const uint32_t capacity = buffer_->capacity;
        const uint32_t piece = http_->ReadData(buffer_->buffer, available < capacity ? available : capacity);
        received_ += piece;
        if (piece > 0) {
          if (VerboseLog())
            DorvikDebug::Print("NetStreamRequest::Step(%d) sending %d bytes 0x%08lx\n", streamId_,
                               static_cast<int>(piece), Addr(buffer_));
          WriteCapture(buffer_->buffer, piece);
          buffer_ = SendData(buffer_, piece);
          if (!buffer_)
            DorvikDebug::Print("NetStreamRequest::Step(%d) got NULL m_bufferInfo; dataSize=%d\n", streamId_,
                               static_cast<int>(http_ ? http_->BytesAvailable() : 0));
          if (done_) return;
        }
      } else if (VerboseLog()) {
        DorvikDebug::Print("NetStreamRequest::Step(%d) %d bytes are ready but not sending because player is paused\n",
                           streamId_, static_cast<int>(available));
      }
    } else if (++noBufferCount_ >= kNoBufferSteps) {
      DorvikDebug::PrintLevel(kDebugError, "NetStreamRequest::Step(%d) timing out\n", streamId_);
      // The engine hears of the end: its load would wait for good.
      SendClose(0, http_ ? http_->statusCode() : 0);
      done_ = true;
      if (http_) http_->AbortCapture();
      DropCapture("the load timed out");
      return;
    }
  }
  // A cached answer is done from the start; it has not ended before its
  // headers were read (the socket transport reads them a step later).
  const bool cached_headers_due = http_ && http_->cached() && !http_->HeadersComplete();
  if (http_ && http_->Done() && available == 0 && !cached_headers_due) {
    const int status = http_->statusCode();
    // No response at all (a failed connection or certificate) is no success.
    Finish(status < 400 && (status != 0 || http_->cached()));
  }
}

void NetStreamRequest::Finish(bool success) {
  const int status = http_->statusCode();
  if (ClientObject::Options().netOpenDebug > 1)
    DorvikDebug::Print("NetStreamRequest::Step(%d) done, closing stream (%d of %d bytes, avail=%ld) status=%d (%s)\n",
                       streamId_, static_cast<int>(received_), static_cast<int>(expected_),
                       static_cast<long>(http_->BytesAvailable()), status, success ? "ok" : "ERROR");
  SendClose(success ? 1 : 0, status);
  done_ = true;
  EndCapture(success);
  if (success) {
    http_->Close(true);
  } else {
    http_->AbortCapture();
  }
}
