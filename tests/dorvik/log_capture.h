// A fixture that sends the port's log into a private file and reads it back.
#ifndef TESTS_DORVIK_LOG_CAPTURE_H_
#define TESTS_DORVIK_LOG_CAPTURE_H_

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/port_services.h"

// Hides where a pointer came from, so the compiler does not reason about
// reads before a new'd object or about addresses printed after a delete.
template <typename T>
inline T* Opaque(T* p) {
  asm volatile("" : "+r"(p) : : "memory");
  return p;
}

// An address as the port's log lines print it ("%08lx").
inline std::string Hex(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%08lx", reinterpret_cast<unsigned long>(p));
  return buf;
}

class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's lines reach this log only through the port.
    DorvikPortInterface::Install();
    DorvikDebug::ResetForTest();
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    DorvikDebug::SetLogFile(file_);
    DorvikDebug::SetTimestampPrefix(false);
  }
  void TearDown() override {
    DorvikDebug::ResetForTest();
    if (file_) fclose(file_);
  }
  // Everything logged so far; with clear, forgets it.
  std::string Log(bool clear = true) {
    std::string out;
    fflush(file_);
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    if (clear) {
      fflush(file_);
      if (ftruncate(fileno(file_), 0) != 0) ADD_FAILURE() << "cannot clear the log";
      rewind(file_);
    } else {
      fseek(file_, 0, SEEK_END);
    }
    return out;
  }

  FILE* file_ = nullptr;
};

// True when text holds part.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

#endif  // TESTS_DORVIK_LOG_CAPTURE_H_
