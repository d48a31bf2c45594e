// Input-ring, HTTP-cache and frame-buffer-driver selectors.
#include <cstdint>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/device_natives.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/process/dorvik_debug.h"

namespace device_natives {

namespace {

// Answers the script calls numbered 90 to 103 and 110 to 117. One switch on the selector picks the
// branch, which checks the caller's rights and argument count, works on the keyboard, the client
// object, the loop or the frame buffer, and writes its answer into the call. The return value
// tells only whether the selector belongs here, so a refused or failed call still returns true and
// leaves the result unset. The three bits are what the cache, overlay and chroma-key branches ask
// Privileged for; the overlay getters ask for nothing.
constexpr uint32_t kCacheBit = 0x200;
constexpr uint32_t kOverlayBit = 0x400;
constexpr uint32_t kChromaKeyBit = 0x800;

// A cooked pop cannot yield more characters than both rings hold.
constexpr int kMaxCooked = KeyboardObject::kKeyRingSize + KeyboardObject::kMediaRingSize;

// The caller's keyboard; a missing one is logged under the selector's name
// (when it has one) and the call does nothing.
KeyboardObject* Keyboard(const Call& c, const char* name) {
  KeyboardObject* keyboard = KeyboardObject::ForPlayer(c.player);
  if (!keyboard && name) {
    DorvikDebug::Print("%s: Unable to get KeyboardObject instance for player=0x%lx\n", name,
                       Addr(c.player));
  }
  return keyboard;
}

// Has two modes with different result types. With a nonzero first argument and a positive count it
// drains up to that many cooked characters into a string, which is empty when none wait. Otherwise
// it pops one raw key and answers with its number, 0 included.
void PopKeycode(const Call& c) {
  KeyboardObject* keyboard = KeyboardObject::ForPlayer(c.player);
  if (!keyboard) {
    DorvikDebug::Print("ASnative(5,93) - failed to get kbd instance\n");
    return;
  }
  const int debug = KeyboardObject::DebugLevel();
  const int cooked = c.argc() >= 1 ? c.Integer(0) : 0;
  int count = 1;
  if (debug > 1) DorvikDebug::Print("kPopKeycode(argc=%d,cooked=%d)\n", c.argc(), cooked);
  if (cooked != 0 && c.argc() >= 2) {
    count = c.Integer(1);
    if (debug > 1)
      DorvikDebug::Print("kPopKeycode(argc=%d,cooked=%d,count=%d)\n", c.argc(), cooked, count);
  }
  if (cooked != 0 && count > 0) {
    char text[kMaxCooked + 1];
    // The count comes from the script, so it is cut to kMaxCooked; the array has one place more,
    // which keeps the closing zero inside it even when the loop runs to the limit.
    const int limit = count < kMaxCooked ? count : kMaxCooked;
    int n = 0;
    while (n < limit) {
      const int ch = keyboard->GetCooked();
      // A zero from GetCooked ends the text early, so the string may be shorter than the count
      // asked for.
      if (ch == 0) break;
      text[n++] = static_cast<char>(ch);
    }
    text[n] = '\0';
    if (debug > 0 && n > 0) DorvikDebug::Print("kPopKeycode() got \"%s\"\n", text);
    c.ResultString(text);
    return;
  }
  const int code = keyboard->GetKey();
  if (code != 0 && debug > 0) DorvikDebug::Print("PopKeycode() got %d (0x%x)\n", code, code);
  c.ResultSigned(code);
}

// The three components masked to the driver's 5, 6 and 5 bits and placed at
// the top of their bytes, so that the driver line holds them unchanged.
unsigned long ChromaKeyFromComponents(int32_t red, int32_t green, int32_t blue) {
  // The cast to unsigned comes before the mask, so a value out of range wraps instead of spilling
  // into its neighbours: red 32 becomes 0 and -1 becomes 31. Full components 31, 63 and 31 give
  // 0xF80000, 0xFC00 and 0xF8, together 0xF8FCF8.
  const unsigned long r = static_cast<uint32_t>(red) & 0x1F;
  const unsigned long g = static_cast<uint32_t>(green) & 0x3F;
  const unsigned long b = static_cast<uint32_t>(blue) & 0x1F;
  return r << 19 | g << 10 | b << 3;
}

}  // namespace

bool InputDriverCall(const Call& c) {
  switch (c.selector) {
    // ---- Keyboard, mouse and joystick ----
    case 90:
      // The keyboard is looked up only as a condition; the answer itself comes from a static call.
      // A player without a keyboard gets a log line and no result.
      if (Keyboard(c, "GetKeyboardAvailable")) {
        c.ResultSigned(KeyboardObject::GetKeyboardAvailable());
      }
      return true;
    case 91:
      if (Keyboard(c, "ProbeKeyboardAvailable")) {
        c.ResultSigned(KeyboardObject::ProbeKeyboardAvailable());
      }
      return true;
    case 92: {
      if (!c.Trusted()) return true;
      // The null name keeps a missing keyboard silent here, as it does for 95 and 97.
      KeyboardObject* keyboard = Keyboard(c, nullptr);
      if (keyboard && c.argc() == 1) c.ResultSigned(keyboard->SetEventMask(c.Integer(0)));
      return true;
    }
    case 93:
      PopKeycode(c);
      return true;
    case 94:
      c.ResultUnsigned(static_cast<uint32_t>(KeyboardObject::MouseButtons()));
      return true;
    case 95:
      if (Keyboard(c, nullptr)) c.ResultUnsigned(KeyboardObject::PopMouse());
      return true;
    case 96:
      c.ResultUnsigned(static_cast<uint32_t>(KeyboardObject::JoystickBits()));
      return true;
    case 97:
      if (Keyboard(c, nullptr)) c.ResultUnsigned(KeyboardObject::PopJoystick());
      return true;
    case 98:
    case 99: {
      ClientObject* client = ClientObject::ForPlayer(c.player);
      if (!client) {
        DorvikDebug::PrintLevel(
            kDebugError, "%s - failed to get client instance\n",
            c.selector == 98 ? "kGetKeyEventOfferMask" : "kSetKeyEventOfferMask");
        return true;
      }
      // Reading the mask needs only a client instance. Writing also needs a trusted caller and an
      // argument, and sets no result.
      if (c.selector == 98) {
        c.ResultUnsigned(static_cast<uint32_t>(client->input().keyEventOfferMask()));
      } else if (c.Trusted() && c.argc() >= 1) {
        client->input().setKeyEventOfferMask(c.Integer(0));
      }
      return true;
    }

    // ---- The HTTP cache ----
    case 100: {
      if (!c.Privileged(kCacheBit)) return true;
      ClientObject* client = ClientObject::ForPlayer(c.player);
      if (!client) {
        DorvikDebug::Print("kCacheControlFlush: unable to get player instance\n");
        return true;
      }
      c.ResultSigned(client->FlushCache());
      return true;
    }
    case 101: {
      if (!c.Privileged(kCacheBit) || c.argc() != 1) return true;
      char* prefix = c.Text(0);
      if (!prefix) return true;
      if (ClientObject* client = ClientObject::ForPlayer(c.player)) {
        c.ResultSigned(client->ExpireCache(prefix));
      } else {
        DorvikDebug::Print("kCacheControlSelectFlush(%s): unable to get player instance\n", prefix);
      }
      // Freed after both branches, since the failure line still prints the prefix. The returns
      // above it hold no text, so they have nothing to free.
      c.FreeText(prefix);
      return true;
    }
    case 102: {
      if (!c.Privileged(kCacheBit) || c.argc() != 2) return true;
      // The first argument is read as a text and not used.
      c.FreeText(c.Text(0));
      const int32_t minutes = c.Integer(1);
      ClientObject* client = ClientObject::ForPlayer(c.player);
      if (!client) {
        DorvikDebug::Print("kCacheControlSetDefault(%d): unable to get player instance\n",
                           static_cast<int>(minutes));
        return true;
      }
      client->SetCacheMinutes(minutes);
      return true;
    }
    case 103:
      // The loop is reached without an instance, so there is no player lookup here that could
      // fail.
      if (c.Privileged(kCacheBit)) ClientObject::loop().RequestFlushToDisk();
      return true;

    // ---- The overlay driver's values ----
    case 110:
      // Only the low byte of what the setter returns reaches the script, a number from 0 to 255;
      // 112 and 114 do the same.
      if (c.Privileged(kOverlayBit) && c.argc() == 1)
        c.ResultUnsigned(FrameBuffer::SetAlpha(c.Byte(0)) & 0xFF);
      return true;
    case 111:
      c.ResultUnsigned(FrameBuffer::GetAlpha());
      return true;
    case 112:
      if (c.Privileged(kOverlayBit) && c.argc() == 1)
        c.ResultUnsigned(FrameBuffer::SetEnable(c.Byte(0)) & 0xFF);
      return true;
    case 113:
      c.ResultUnsigned(FrameBuffer::GetEnable());
      return true;
    case 114:
      if (c.Privileged(kChromaKeyBit) && c.argc() == 1)
        c.ResultUnsigned(FrameBuffer::SetChromaKeyEnable(c.Byte(0)) & 0xFF);
      return true;
    case 115:
      c.ResultUnsigned(FrameBuffer::GetChromaKeyEnable());
      return true;
    case 116: {
      if (!c.Privileged(kChromaKeyBit)) return true;
      unsigned long rgb;
      // One argument is the packed colour, passed on as it is; three are red, green and blue. With
      // another count the key stays as it was and no result is set.
      if (c.argc() == 1) {
        rgb = static_cast<uint32_t>(c.Integer(0));
      } else if (c.argc() == 3) {
        rgb = ChromaKeyFromComponents(c.Integer(0), c.Integer(1), c.Integer(2));
      } else {
        return true;
      }
      c.ResultUnsigned(static_cast<uint32_t>(FrameBuffer::SetChromaKey(rgb)));
      return true;
    }
    case 117:
      c.ResultUnsigned(static_cast<uint32_t>(FrameBuffer::GetChromaKey()));
      return true;
    default:
      return false;
  }
}

}  // namespace device_natives
