// Texts across the host boundary: the port keeps 8-bit C strings in the
// host code page, the engine hands and takes EI_Text records in the code
// page or in UTF-16. C strings made here come from the tracked allocation
// and are freed with DV_FREE.
#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "player/host/host_records.h"

namespace {

// The tag the port's heap dumps show for these blocks.
const char kTag[] = "dorvik/client_object_static";

// The line comes from the caller's __LINE__, so a heap dump names the place that asked for the
// block and not this wrapper.
void* TextAlloc(size_t n, int line) { return DORVIK_MALLOC(n, kTag, line); }

// A one-byte block instead of a literal, so that callers can free an empty result like any other.
// Null when the allocation fails.
char* EmptyCString() {
  char* s = static_cast<char*>(TextAlloc(1, __LINE__));
  if (s) s[0] = '\0';
  return s;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// One character of UTF-8 at in[i] (n bytes in all): its value and length,
// or false when the sequence is malformed (logged for short or wrong
// continuation bytes). Continuation bytes are read only inside the input.
bool DecodeOne(const uint8_t* in, uint32_t n, uint32_t i, uint32_t* value, uint32_t* length) {
  const uint8_t lead = in[i];
  if (lead < 0x80) {
    *value = lead;
    *length = 1;
    return true;
  }
  struct Form {
    uint8_t first, last;
    uint32_t length;
    uint8_t mask;
    const char* short_line;
    const char* oor_line;
  };
  // Each row gives a range of lead bytes, the sequence length and the mask for the lead's payload
  // bits. 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  static const Form kForms[] = {
      {0xC2, 0xDF, 2, 0x1F, "UTF8ToUTF16() short on 2-byte sequence\n",
       "UTF8ToUTF16() byte 2/2 oor\n"},
      {0xE0, 0xEF, 3, 0x0F, "UTF8ToUTF16() short on 3-byte sequence\n",
       "UTF8ToUTF16() bytes 2-3/3 oor\n"},
      {0xF0, 0xF4, 4, 0x07, "UTF8ToUTF16() short on 4-byte sequence\n",
       "UTF8ToUTF16() bytes 2-4/4 oor\n"},
  };
  for (const Form& f : kForms) {
    if (lead < f.first || lead > f.last) continue;
    // The caller keeps i below n, so the subtraction can't wrap. This test must come before the
    // loop below, which reads f.length - 1 bytes past the lead.
    if (n - i < f.length) {
      DorvikDebug::PrintLevel(kDebugError, "%s", f.short_line);
      return false;
    }
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 0x2, the second byte makes
    // it 0x82 and the third 0x20AC.
    uint32_t v = lead & f.mask;
    for (uint32_t k = 1; k < f.length; ++k) {
      if (!IsContinuation(in[i + k])) {
        DorvikDebug::PrintLevel(kDebugError, "%s", f.oor_line);
        return false;
      }
      v = v << 6 | (in[i + k] & 0x3F);
    }
    *value = v;
    *length = f.length;
    return true;
  }
  // 0x80-0xC1 and 0xF5-0xFF never lead.
  return false;
}

}  // namespace

// The result is a new block that the caller owns, also for a missing text or an encoding that
// can't be read, which both give an empty string. Null means only that memory ran out.
char* ClientObject::CStringFromEI_Text(const EI_Text* text) {
  if (!text || !text->text) return EmptyCString();
  switch (text->encoding) {
    case kTextCodePage: {
      // The record carries a length and need not be terminated, so exactly n bytes are copied and
      // the terminator is added here.
      const uint32_t n = text->length;
      char* s = static_cast<char*>(TextAlloc(size_t{n} + 1, __LINE__));
      if (!s) return nullptr;
      memcpy(s, text->text, n);
      s[n] = '\0';
      return s;
    }
    case kTextUTF16: {
      const uint16_t* units = static_cast<const uint16_t*>(text->text);
      // Only the low byte of a unit is kept, so counting stops at the first unit whose low byte is
      // zero, or at the record's length. 0x0041 0x00E9 0x0000 gives n = 2 and the bytes 41 E9.
      uint32_t n = 0;
      while (n < text->length && (units[n] & 0xFF) != 0) ++n;
      char* s = static_cast<char*>(TextAlloc(size_t{n} + 1, __LINE__));
      if (!s) return nullptr;
      for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>(units[i] & 0xFF);
      s[n] = '\0';
      return s;
    }
    case kTextNone:
      DorvikDebug::Print("ClientObject::CStringFromEI_Text: Uninitialized encoding, length %d\n",
                         static_cast<int>(text->length));
      return EmptyCString();
    default:
      DorvikDebug::Print("ClientObject::CStringFromEI_Text() unknown encoding %d\n",
                         static_cast<int>(text->encoding));
      return EmptyCString();
  }
}

// The caller sets text->encoding first, and it selects the conversion. On 1 the record holds a new
// block for the caller to free; on 0 its text and length are left as they were.
int ClientObject::CStringToEI_Text(EI_Text* text, const char* string) {
  if (!text) return 0;
  if (!string) string = "";
  const size_t length = strlen(string);
  switch (text->encoding) {
    case kTextCodePage: {
      char* copy = static_cast<char*>(TextAlloc(length + 1, __LINE__));
      if (!copy) return 0;
      // The terminator is copied too, but the record's length doesn't count it.
      memcpy(copy, string, length + 1);
      text->text = copy;
      text->length = static_cast<uint32_t>(length);
      return 1;
    }
    case kTextNone:
      DorvikDebug::Print("ClientObject::CStringFromEI_Text: Uninitialized encoding for \"%s\"\n",
                         string);
      text->text = EmptyCString();
      text->length = 0;
      return 1;
    case kTextUTF16: {
      // The record and the converter count in 32 bits, so a longer text would be cut by the cast
      // below.
      if (length >= UINT32_MAX) return 0;
      uint32_t count = static_cast<uint32_t>(length);
      // One unit for each input byte is enough, since every character takes at least one byte and
      // is written as one unit. The extra unit is for the terminator.
      uint16_t* units = static_cast<uint16_t*>(TextAlloc((length + 1) * 2, __LINE__));
      if (!units) return 0;
      int extra = 0;
      // With assumeUTF8 off the converter returns 0 for any text that isn't empty, which is
      // expected and not logged. The units are terminated and are used whatever it returns.
      if (!UTF8ToUTF16(units, &count, string, &extra) && Options().assumeUTF8 == 1) {
        DorvikDebug::Print(
            "ClientObject::CStringToEI_Text() UTF-8 conversion failed, %d additional bytes "
            "needed\n",
            extra);
      }
      text->text = units;
      text->length = count;
      return 1;
    }
    default:
      DorvikDebug::Print("ClientObject::CStringToEI_Text() unknown encoding %d\n",
                         static_cast<int>(text->encoding));
      return 0;
  }
}

// On entry *count is the number of bytes in the input, on return the number of units written
// without the terminator. The buffer must hold one unit more than the entry count. 1 means that
// the text was empty or was decoded as UTF-8 with one unit for each character.
int ClientObject::UTF8ToUTF16(uint16_t* out, uint32_t* count, const char* in, int* extra) {
  const uint32_t n = *count;
  *extra = 0;
  if (n == 0) {
    out[0] = 0;
    return 1;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in);
  bool decoding = Options().assumeUTF8 == 1;
  bool reported = false;
  uint32_t written = 0;
  uint32_t i = 0;
  while (i < n && written < n) {
    if (!decoding) {
      out[written++] = bytes[i++];
      continue;
    }
    uint32_t value = 0;
    uint32_t length = 0;
    // The bytes 63 61 66 E9 decode up to E9, which asks for three bytes where one is left. The
    // restart then writes the units 63 61 66 E9. It can happen only once, because decoding stays
    // off afterwards.
    if (!DecodeOne(bytes, n, i, &value, &length)) {
      // Not UTF-8 after all: the whole text again, one unit per byte.
      decoding = false;
      reported = false;
      *extra = 0;
      written = 0;
      i = 0;
      continue;
    }
    // A value above 0xFFFF doesn't fit the single unit written below, so extra grows by the two
    // bytes of a second unit and the function returns 0.
    if (value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      *extra += 2;
      reported = true;
    }
    out[written++] = static_cast<uint16_t>(value);
    i += length;
  }
  out[written] = 0;
  *count = written;
  if (reported) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "ClientObject::UTF8ToUTF16() - need second pass to decode additional %d output bytes\n",
        *extra);
  }
  return decoding && !reported ? 1 : 0;
}

int ClientObject::SetUTF16Result(HostTextSetter* setter, const char* string) {
  if (!setter || !setter->set_wide_text) return 0;
  EI_Text text = {nullptr, kTextUTF16, 0};
  if (!CStringToEI_Text(&text, string)) return 0;
  uint16_t* units = static_cast<uint16_t*>(const_cast<void*>(text.text));
  // The setter gets no length, so the terminator marks the end. The block is freed right after the
  // call, so the setter must not keep the pointer.
  const int32_t taken = setter->set_wide_text(setter, units);
  DV_FREE(units);
  // Only the low 16 bits of the answer count, read as signed: 1 is success, 0x10000 is not.
  return static_cast<int16_t>(taken) > 0 ? 1 : 0;
}

namespace {

// The callable turns an index into a record pointer, so one loop serves both array layouts below.
// A null array gives null records, which print as empty strings.
template <typename At>
int DumpTexts(unsigned count, const void* args, At at) {
  if (count == 0) return 0;
  DorvikDebug::Print("client_object:DumpArgv(%u,%lx)\n", count,
                     reinterpret_cast<unsigned long>(args));
  for (unsigned i = 0; i < count; ++i) {
    char* text = ClientObject::CStringFromEI_Text(at(i));
    DorvikDebug::Print("argv[%2d]: '%s'\n", static_cast<int>(i), text ? text : "");
    DV_FREE(text);
  }
  return 1;
}

}  // namespace

// Here args is an array of pointers to records; the overload below takes the records themselves,
// one after another.
int DumpArgv(unsigned count, const EI_Text* const* args) {
  return DumpTexts(count, args, [args](unsigned i) { return args ? args[i] : nullptr; });
}

int DumpArgv(unsigned count, const EI_Text* args) {
  return DumpTexts(count, args, [args](unsigned i) { return args ? &args[i] : nullptr; });
}
