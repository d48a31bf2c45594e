// Text built and written with nothing but async-signal-safe calls: no stdio,
// no allocation, no locale. The handlers that end the process at once (a
// repeated termination request, a fault) write their lines with it, since
// the interrupted code may hold the stdio or allocator locks.
#ifndef DORVIK_SIGNAL_SAFE_TEXT_H_
#define DORVIK_SIGNAL_SAFE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>

class SignalSafeText {
 public:
  SignalSafeText(char* buffer, size_t size);

  // Each appends as much as fits; the text stays NUL-terminated.
  SignalSafeText& Add(const char* text);
  SignalSafeText& Add(char c);
  SignalSafeText& Decimal(long long value);
  SignalSafeText& Unsigned(unsigned long long value, int min_digits = 1);
  SignalSafeText& Hex(unsigned long long value, int min_digits);
  // "%Y-%m-%d %H:%M:%S" of seconds shifted by a UTC offset (no time-zone
  // lookup, which is not safe here).
  SignalSafeText& DateTime(time_t seconds, long utc_offset);

  const char* text() const { return buffer_; }
  size_t length() const { return length_; }
  // Writes the text to a descriptor, retrying short writes.
  void WriteTo(int fd) const;
  void Clear();

 private:
  char* buffer_;
  size_t size_;
  size_t length_ = 0;
};

#endif  // DORVIK_SIGNAL_SAFE_TEXT_H_
