// A thin holder of one zlib inflate stream.
//
// The stream remembers whether zlib accepted its initialisation, so it can be
// ended early and destroyed afterwards, or destroyed without ever having been
// initialised, without zlib seeing a stream it does not know. The state is
// zeroed at construction: zlib then uses its own memory functions.
//
// Use: construct, Init, then cycles of SetInput/SetOutput and Inflate, then
// destroy (or End first). A caller measures what one call produced as the
// growth of GetTotalOut; Z_STREAM_END marks the end of the compressed data and
// any result other than Z_OK or Z_STREAM_END is a failure of the data.
#ifndef PLAYER_RUNTIME_INFLATE_STREAM_H_
#define PLAYER_RUNTIME_INFLATE_STREAM_H_

#include <cstddef>
#include <cstdint>

#include <zlib.h>

class InflateStream {
 public:
  InflateStream();
  ~InflateStream() { End(); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Initialises zlib, handing it the version and stream size of the zlib
  // headers this was compiled with; true when the linked library accepted
  // them.
  bool Init();
  // Ends the stream early; the destructor then does nothing more.
  void End();

  void SetInput(const uint8_t* input) { stream_.next_in = const_cast<Bytef*>(input); }
  void SetInputLength(uint32_t count) { stream_.avail_in = count; }
  void SetOutput(uint8_t* output) { stream_.next_out = output; }
  void SetOutputLength(uint32_t count) { stream_.avail_out = count; }
  uint32_t GetInputLength() const { return stream_.avail_in; }
  uint32_t GetOutputLength() const { return stream_.avail_out; }
  // Bytes produced since Init.
  uint64_t GetTotalOut() const { return stream_.total_out; }
  // One inflate call without flush; zlib's result code, unchanged.
  int Inflate();

  bool initialised() const { return initialised_; }

 private:
  z_stream stream_;
  bool initialised_;
};

#endif  // PLAYER_RUNTIME_INFLATE_STREAM_H_
