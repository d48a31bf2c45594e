/*
 * Appends characters to a buffer the caller owns, which must outlive the object. Text, numbers and
 * dates all pass through the single-character Add, the one place that checks the space left, so
 * overlong output is cut short without an error. Calls chain by returning the object, and WriteTo
 * sends what has gathered without clearing it.
 */
#include "dorvik/process/signal_safe_text.h"

#include <unistd.h>

#include <cerrno>

SignalSafeText::SignalSafeText(char* buffer, size_t size) : buffer_(buffer), size_(size) {
  if (size_) buffer_[0] = '\0';
}

void SignalSafeText::Clear() {
  length_ = 0;
  if (size_) buffer_[0] = '\0';
}

SignalSafeText& SignalSafeText::Add(char c) {
  // One byte stays reserved for the NUL: a size of 4 holds 3 characters, and a size of 0 stores
  // nothing.
  if (length_ + 1 < size_) {
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
  }
  return *this;
}

SignalSafeText& SignalSafeText::Add(const char* text) {
  if (text)
    while (*text) Add(*text++);
  return *this;
}

SignalSafeText& SignalSafeText::Unsigned(unsigned long long value, int min_digits) {
  // Digits come out lowest first and are added in reverse. The largest 64-bit value needs 20 of
  // these places, and zero still yields one digit.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && n < 24);
  while (n < min_digits && n < 24) digits[n++] = '0';
  while (n) Add(digits[--n]);
  return *this;
}

SignalSafeText& SignalSafeText::Decimal(long long value) {
  if (value < 0) {
    Add('-');
    // Negated as unsigned, so the most negative value has its magnitude.
    return Unsigned(0ULL - static_cast<unsigned long long>(value));
  }
  return Unsigned(static_cast<unsigned long long>(value));
}

SignalSafeText& SignalSafeText::Hex(unsigned long long value, int min_digits) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value && n < 20);
  while (n < min_digits && n < 20) digits[n++] = '0';
  while (n) Add(digits[--n]);
  return *this;
}

SignalSafeText& SignalSafeText::DateTime(time_t seconds, long utc_offset) {
  const long long local = static_cast<long long>(seconds) + utc_offset;
  long long days = local / 86400;
  long long rest = local % 86400;
  // Division rounds toward zero, so times before 1970 need a borrowed day: -1 becomes day -1 with
  // 86399 seconds, 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date of a day count since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  // Years are counted from 1 March here, which puts the leap day last. Day 0 of the epoch, shifted
  // to 719468, gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1 January; January and
  // February then add one to the year, making 1970.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  Decimal(year).Add('-');
  Unsigned(static_cast<unsigned long long>(month), 2).Add('-');
  Unsigned(static_cast<unsigned long long>(day), 2).Add(' ');
  Unsigned(static_cast<unsigned long long>(rest / 3600), 2).Add(':');
  Unsigned(static_cast<unsigned long long>(rest / 60 % 60), 2).Add(':');
  return Unsigned(static_cast<unsigned long long>(rest % 60), 2);
}

void SignalSafeText::WriteTo(int fd) const {
  size_t done = 0;
  while (done < length_) {
    ssize_t n = write(fd, buffer_ + done, length_ - done);
    if (n < 0 && errno == EINTR) continue;
    // Any other failure, or a write of nothing, drops the rest instead of looping forever.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
