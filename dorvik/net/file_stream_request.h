// FileStreamRequest: a stream served from the local file system: file://
// and sys:// URLs of privileged instances, network URLs read back from the
// capture folder (useCache; a copy only to a URL of the site it came
// from), and http://localhost/ while the HTTP option
// bit 16 maps that host to the root. A regular file streams with its size
// (and a MIME type for three extensions); a folder is answered with an XML
// listing of its entries.
//
// Local paths are device paths (DORVIK_ROOT applies when they are opened);
// logs, locations and listings show the device path.
#ifndef DORVIK_NET_FILE_STREAM_REQUEST_H_
#define DORVIK_NET_FILE_STREAM_REQUEST_H_

#include <sys/stat.h>

#include <cstdio>

#include "dorvik/net/stream_request.h"

class FileStreamRequest : public StreamRequest {
 public:
  FileStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                    StreamObject* owner, ClientSettings* settings);
  ~FileStreamRequest() override;

  int Open() override;
  void Load(EI_URLStreamBuffer* descriptor) override;
  void Cancel() override;
  // Fills a buffer the engine handed back with its last write: the engine
  // hands the next buffer in that answer and offers one through Load only
  // after it had none.
  void Step() override;
  bool GetMimeType(const char** type) override;
  void DumpRow() override;

  const char* localPath() const { return localPath_; }
  // The listing still to send, and its length.
  const char* listing() const { return listing_; }

 private:
  // Works out the local path; false when memory ran out.
  bool MakeLocalPath();
  // Whether what the capture folder holds for the URL may be given as its
  // answer: a copy only to a URL of the site it came from (logged when
  // not), a listing only to a file or sys URL.
  bool CopyIsTheURLs(const struct stat& st);
  // Open the file or list the folder; the stream starts at once, or at the
  // first step when the start is deferred.
  int OpenFile(int fd);
  int OpendDirectory(int fd);
  // Headers, location and the first data; 0 when memory ran out.
  int StartFile();
  int StartListing();
  // Reads into the buffer and hands it over; closes at the end.
  void FillFrom(EI_URLStreamBuffer* descriptor);
  // Whether the stream ends with the write the engine answered so: the
  // file has nothing more and the answer has no room.
  bool EndsWith(const EI_URLStreamBuffer* answer) const;
  // Sends the next piece of the listing; closes after the last.
  void SendListing(EI_URLStreamBuffer* descriptor);
  void CloseFile();

  FILE* file_;
  char* localPath_;
  bool fromCache_;
  char* listing_;
  size_t listingLength_;
  size_t listingSent_;
  long fileSize_;
  long handed_;  // bytes of the file handed to the engine
  // Opened, with nothing sent yet: the first step starts the stream.
  bool startPending_;
};

// The listing text of an opened folder (the descriptor is taken): the
// path shown and whether links are followed for the entries' details. A
// new text (DV_FREE) with its length, or null when memory ran out.
char* ListDirectory(int fd, const char* shown_path, bool follow_links, size_t* length);

#endif  // DORVIK_NET_FILE_STREAM_REQUEST_H_
