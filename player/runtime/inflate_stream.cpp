#include "player/runtime/inflate_stream.h"

#include <cstring>

InflateStream::InflateStream() : initialised_(false) {
  memset(&stream_, 0, sizeof stream_);
}

bool InflateStream::Init() {
  if (initialised_) return true;
  // inflateInit passes the version text and sizeof(z_stream) of the zlib this
  // was compiled against; zlib refuses any other pair.
  if (inflateInit(&stream_) != Z_OK) return false;
  initialised_ = true;
  return true;
}

void InflateStream::End() {
  if (!initialised_) return;
  inflateEnd(&stream_);
  initialised_ = false;
}

int InflateStream::Inflate() {
  // zlib checks the stream itself, but a stream it never initialised must not
  // reach it at all.
  if (!initialised_) return Z_STREAM_ERROR;
  return inflate(&stream_, Z_NO_FLUSH);
}
