// One call of native table 5 (ASnative(5,n)) as the port's device natives
// dispatcher sees it. The dispatcher is the one part of the port that runs
// engine code over port objects; this interface is everything it reaches of
// the engine: the arguments, the result, the object arguments it reads and
// fills, and the two engine settings its selectors own. The engine
// implements it over its native-call record (device_native_call.cpp) and
// hands each call to the installed port interface (CallDeviceNative,
// port_functions.h).
//
// Texts are new blocks of the script allocator, freed with FreeText; an
// argument index past the count reads as a missing argument.
#ifndef PLAYER_HOST_DEVICE_NATIVE_CALL_H_
#define PLAYER_HOST_DEVICE_NATIVE_CALL_H_

#include <cstdint>

class PlatformPlayer;

class DeviceNativeCall {
 public:
  // What an argument holds for the object operations.
  enum ObjectKind { kNoObject = 0, kNullObject = 1, kObject = 2 };

  // The calling player (compared, never entered; null for a player without
  // a host), and the engine player's address for the log.
  virtual PlatformPlayer* Player() const = 0;
  virtual const void* EngineAddress() const = 0;
  // The selector n and the argument count.
  virtual int32_t Selector() const = 0;
  virtual int ArgumentCount() const = 0;
  // The integer part of the argument's number times scale (1 or a power of
  // ten), truncated toward zero; 0 for a missing argument.
  virtual int64_t IntegerPart(int i, int64_t scale) const = 0;
  // The argument as a new text, or null.
  virtual char* Text(int i) const = 0;
  virtual void FreeText(char* text) const = 0;

  virtual void ResultNumber(int64_t value) const = 0;
  virtual void ResultBoolean(bool value) const = 0;
  // In the running movie's version and the player's code page.
  virtual void ResultString(const char* text) const = 0;

  // Whether the argument is an object; with kObject, *object (for the log)
  // and *property_count describe it when asked for.
  virtual ObjectKind ObjectArgument(int i, const void** object, int* property_count) const = 0;
  // The object argument's own properties in their order, each the name
  // wanted accepts handed to take with its value as a text. The names are
  // taken first and each value is looked up again and converted from a
  // copy: a conversion runs movie code, which may change the object.
  virtual void PropertyTexts(int i, bool (*wanted)(const char* name),
                             void (*take)(void* context, const char* name, const char* value),
                             void* context) const = 0;
  // Sets a property of the object argument; false when it holds no object.
  virtual bool SetNumberProperty(int i, const char* name, int64_t value) const = 0;
  virtual bool SetBooleanProperty(int i, const char* name, bool value) const = 0;
  virtual bool SetStringProperty(int i, const char* name, const char* value) const = 0;

  // The root movie's current frame (from 0) and frame count of a player;
  // false without a root movie.
  virtual bool RootFrames(PlatformPlayer* player, int32_t* current, int32_t* count) const = 0;
  // The process-wide bitmap smoothing setting.
  virtual int32_t BitmapSmoothing() const = 0;
  virtual void SetBitmapSmoothing(int32_t value) const = 0;

 protected:
  ~DeviceNativeCall() = default;
};

// Table 5 as the host hands it to the port (the core's DeviceNativeProc
// reaches it through PlayerHost).
struct AsNativeCall;
void PortDeviceNative(AsNativeCall* call);

#endif  // PLAYER_HOST_DEVICE_NATIVE_CALL_H_
