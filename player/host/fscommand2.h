// The device commands of the FSCommand2 action: the sorted table of their
// names and the two text transforms of "escape" and "unescape". The
// dispatcher itself is PlatformPlayer::FSCommand2 (fscommand2.cpp).
#ifndef PLAYER_HOST_FSCOMMAND2_H_
#define PLAYER_HOST_FSCOMMAND2_H_

#include <cstddef>
#include <cstdint>

class Allocator;

constexpr int kFSCommand2Count = 61;

// The command's number (its index in the sorted table, ignoring case), or
// -1.
int32_t FindFSCommand2(const char* name);
// The name of command n, or null.
const char* FSCommand2Name(int32_t n);
// "setsoftkeys" keeps undefined operands as null.
bool IsSetSoftKeysCommand(const char* name);

// Every byte but an ASCII letter or digit as "%XX"; a new text from the
// allocator, or null.
char* EscapeText(Allocator* allocator, const char* text);
// Each "%" and the two characters after it become the byte they spell; a
// pair that is not two hex digits (also one cut short by the text's end)
// ends the result there. A new text from the allocator, or null.
char* UnescapeText(Allocator* allocator, const char* text);

#endif  // PLAYER_HOST_FSCOMMAND2_H_
