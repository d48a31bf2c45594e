// The engine's parsed URL: the full text and its pieces, and the kind that
// the loader and the security rules switch on.
//
// Only the record, its construction and Clear are here; parsing, resolving
// and the text operations come with the URL work.
#ifndef PLAYER_CORE_URL_H_
#define PLAYER_CORE_URL_H_

#include <cstdint>

#include "player/runtime/string_buffer.h"

class Allocator;

class URL {
 public:
  // Kinds.
  static constexpr int32_t kHttp = 0;
  static constexpr int32_t kFtp = 1;
  static constexpr int32_t kFile = 2;
  static constexpr int32_t kNetworkPath = 3;

  explicit URL(Allocator* allocator);
  ~URL() {}
  URL(const URL&) = delete;
  URL& operator=(const URL&) = delete;

  // Empty texts, kind file, port 80, not converted.
  void Clear();

  int32_t kind() const { return kind_; }
  int32_t port() const { return port_; }
  const StringBuffer& full_text() const { return full_; }

 private:
  // Buffers grow in steps of 32 bytes.
  static constexpr int kGrowthBits = 5;

  StringBuffer full_;
  StringBuffer extra_;
  StringBuffer host_;
  StringBuffer path_;
  int32_t port_ = 80;
  int32_t kind_ = kFile;
  StringBuffer scheme_;
  int32_t converted_ = 0;
  Allocator* allocator_;
  uint16_t code_page_ = 0;
};

#endif  // PLAYER_CORE_URL_H_
