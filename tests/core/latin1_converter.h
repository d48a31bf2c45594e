// A host code page for tests: byte 0xE9 is 'é' (UTF-8 C3 A9); every other
// byte is ASCII and stays as it is. It counts the conversions asked of it.
#ifndef TESTS_CORE_LATIN1_CONVERTER_H_
#define TESTS_CORE_LATIN1_CONVERTER_H_

#include "player/runtime/string_buffer.h"
#include "player/runtime/unicode_text.h"

class Latin1Converter : public CodePageConverter {
 public:
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    ++calls;
    StringBuffer out(allocator, text, 5);
    out.ReplaceAll("\xE9", "\xC3\xA9");
    return out.Detach(nullptr);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    ++calls;
    StringBuffer out(allocator, text, 5);
    out.ReplaceAll("\xC3\xA9", "\xE9");
    return out.Detach(nullptr);
  }
  int calls = 0;
};

#endif  // TESTS_CORE_LATIN1_CONVERTER_H_
