// KeyboardObject: USB keyboards (with their media-key interface), mice and
// joysticks, all Linux input-event devices found under /dev/input/by-id.
//
// The devices are process-wide: opened by the first probe that finds them,
// read by a pump that never blocks, closed after a read error or with the
// last object. Every key press lands in a ring (media keys in a ring of
// their own) that movies pop raw or cooked through the device natives, and
// is offered to the engine at once as a cooked character or an engine key
// code through the instance's key routing. Mouse and joystick input is kept
// as button and direction bits.
//
// A ring entry is {scan code (low byte), entry flags (high byte)}; the
// entry flags are those of the modifiers held (or, for a modifier itself,
// 0x80 and its own bits).
#ifndef DORVIK_DEVICE_KEYBOARD_OBJECT_H_
#define DORVIK_DEVICE_KEYBOARD_OBJECT_H_

#include <cstdint>
#include <cstdio>

struct InputEventRecord;
struct ZQ_Object;
class ClientSettings;
class DeviceClient;
class PlatformPlayer;

class KeyboardObject {
 public:
  enum {
    // Entry flags.
    kShift = 0x01,
    kCtrl = 0x02,
    kAlt = 0x04,
    kCapsLock = 0x08,
    kNumLock = 0x10,
    kLeftHand = 0x20,
    kRightHand = 0x40,
    kModifierEntry = 0x80,
    // Key flags beyond the modifier bits.
    kKeypad = 0x0100,
    kLetter = 0x0200,
    kComposePlain = 0x0400,
    kComposeShifted = 0x0800,
    kMediaKey = 0x1000,
    // Presence bits.
    kHasMedia = 1,
    kHasKeyboard = 2,
    kHasJoystick = 4,
    kHasMouse = 8,
    // Event mask bits.
    kMaskMedia = 1,
    kMaskKeys = 2,
    // Ring sizes (a full ring holds one entry less).
    kKeyRingSize = 1024,
    kMediaRingSize = 256,
    kMouseRingSize = 128,
    kJoystickRingSize = 128,
    kMaxCode = 175,
  };

  KeyboardObject(ZQ_Object* player, const ClientSettings* settings, DeviceClient* client);
  ~KeyboardObject();

  static KeyboardObject* ForPlayer(ZQ_Object* handle);
  static KeyboardObject* ForPlayer(PlatformPlayer* player);
  static KeyboardObject* Instances();

  // Rescans, opens what was found and is not open yet, and returns the
  // presence bits of the open devices: 2 keyboard (+1 its media keys),
  // 8 mouse, 4 joystick; 0 when no keyboard, mouse or joystick is open.
  static int ProbeKeyboardAvailable();
  // The same bits without rescanning.
  static int GetKeyboardAvailable();
  // The scan alone: the bits of what was found and opened, -1 when the
  // folder cannot be read (nothing is opened then).
  static int ProbeInputEventDevices();

  int SetEventMask(int mask);
  int eventMask() const { return event_mask_; }

  // Pops of the rings: a raw entry, a cooked character, or 0.
  uint16_t GetKey();
  int GetCooked();
  // The next mouse or joystick ring entry packed as
  // byte0 << 24 | byte1 << 16 | code, or 0.
  static uint32_t PopMouse();
  static uint32_t PopJoystick();
  static int MouseButtons();
  static int JoystickBits();

  // An entry (scan code | entry flags << 8) as a character, or 0. With
  // allow_compose a dead key takes its second key from the key ring;
  // composed tells whether that was tried.
  static int Cook(uint16_t entry, bool* composed, bool allow_compose);
  // The engine key code of a key without a character, 0 for none.
  static int RawKeyCode(int scan_code);
  // Key flags of a scan code (compose mode changes some).
  static uint16_t KeyFlags(int scan_code);
  static void ToggleComposeMode();
  static bool ComposeMode();

  // Passes of the poll loop in one pump: a device that never stops talking
  // must not hold the main loop.
  static constexpr int kMaxPumpPasses = 4096;

  // Reads the devices and offers what they sent.
  void Pump();
  // The same a read at a time, for input read from several devices at once
  // (input_order.h): Gather makes one pass of the pump's reads unless key
  // records still wait (they wait; mouse and joystick go to their rings):
  // 1 when the devices gave something, 0 when none was ready, -1 when a
  // failed or short read ended the pump (what it read before waits);
  // NextKeyTime tells when the next key record waiting happened (false when
  // none waits); DeliverNextKey handles it (a refused offer drops the rest
  // of the read).
  int Gather();
  bool NextKeyTime(int64_t* micros) const;
  void DeliverNextKey();
  // The open devices' descriptors for the main loop's wait; how many.
  static int AddWaitDescriptors(struct pollfd* set, int room);

  // Options: the fixed keyboard device (replaces probing; null clears it)
  // and the key combination that stands in for the bend switch.
  static void SetKbdEventInterface(const char* path);
  static void SetFakeBentKey(int code, int flag_mask);

  static void IncrementDebugLevel();
  static void DecrementDebugLevel();
  static int DebugLevel();
  static void DumpQueue();
  static void WriteHTMLTable(FILE* out);

  // What probing found; null when nothing.
  static const char* KeyboardPath();
  static const char* MediaPath();
  static const char* MousePath();
  static const char* JoystickPath();
  static int ModifierState();
  static int InvalidCodeCount();

  // For tests: a push onto the key ring as the pump does it, and the way
  // back to the start state (devices closed, rings empty, options off).
  static void PushKeyForTest(uint16_t entry);
  static void PushMediaForTest(uint16_t entry);
  static void ResetForTest();

  KeyboardObject* next() const { return next_; }
  ZQ_Object* player() const { return player_; }

 private:
  KeyboardObject(const KeyboardObject&) = delete;
  KeyboardObject& operator=(const KeyboardObject&) = delete;

  // One keyboard or media record of a read (its index for the log); false
  // when an offer was refused.
  bool ProcessKeyEvent(const InputEventRecord& ev, int index);
  bool TakeEntry(uint16_t* entry);

  KeyboardObject* next_;
  ZQ_Object* player_;
  DeviceClient* client_;
  int event_mask_;
};

#endif  // DORVIK_DEVICE_KEYBOARD_OBJECT_H_
