// The process's TZ for a test that changes it: saved when made, put back
// (and the C library told) when it goes.
#ifndef TESTS_SUPPORT_SAVED_TIME_ZONE_H_
#define TESTS_SUPPORT_SAVED_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <string>

class SavedTimeZone {
 public:
  SavedTimeZone() {
    const char* tz = getenv("TZ");
    had_ = tz != nullptr;
    if (tz) saved_ = tz;
  }
  ~SavedTimeZone() { Set(had_ ? saved_.c_str() : nullptr); }
  SavedTimeZone(const SavedTimeZone&) = delete;
  SavedTimeZone& operator=(const SavedTimeZone&) = delete;

  // Sets TZ (null: unsets it) and has the C library read it.
  static void Set(const char* tz) {
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

#endif  // TESTS_SUPPORT_SAVED_TIME_ZONE_H_
