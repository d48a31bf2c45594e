// StreamObject: the URL streams of one player instance, and
// DownloadObject, its file downloads (built with the stream and download
// services).
#ifndef DORVIK_NET_STREAM_OBJECT_H_
#define DORVIK_NET_STREAM_OBJECT_H_

#include "dorvik/net/download_object.h"

class StreamObject {
 public:
  // Hands the engine what its streams received; never blocks.
  void Pump();
  // The URL stream requests of every instance as an HTML table into the
  // log; the rows listed.
  static int DumpAll();

 private:
  StreamObject() = delete;
};

#endif  // DORVIK_NET_STREAM_OBJECT_H_
