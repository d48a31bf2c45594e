// Input from the host as the key and mouse entry points take it: the key
// record the host passes, the player's memory of the last key event and of
// the pointer, and the core's input entries the entry points hand events
// to (HostInputSink; the core's own by default).
#ifndef PLAYER_HOST_HOST_INPUT_H_
#define PLAYER_HOST_HOST_INPUT_H_

#include <cstdint>

#include "player/host/host_records.h"

class Allocator;
class CorePlayer;

// Host event types.
enum HostInputType : int32_t {
  kHostKeyDown = 16,
  kHostKeyUp = 17,
  kHostKeyPress = 18,
  kHostMouseDown = 32,
  kHostMouseUp = 33,
  kHostMouseMove = 34,
};

// The pointer outside the display rectangle.
constexpr int32_t kPointOutside = INT32_MIN;

// Same text (encoding, length and characters) when both records carry one,
// else the same key id.
bool KeyRecordsEqual(const EI_KeyRecord& a, const EI_KeyRecord& b);

// The core's host input entries. Results are what the entry points return.
class HostInputSink {
 public:
  // Whether the input subsystem knows a key id that comes without text.
  virtual bool IsKnownKey(uint16_t key) = 0;
  virtual int32_t DispatchKeyEvent(const EI_KeyRecord& key, int32_t type) = 0;
  // Key id 26 (back-tab).
  virtual int32_t DispatchSoftKey(int32_t type) = 0;
  // Display-list coordinates; (kPointOutside, kPointOutside) for outside.
  virtual int32_t PostMouseEvent(int32_t x, int32_t y, int32_t type) = 0;
  // 1 nothing, 2 an object, 3 an edit-text field at the point.
  virtual int32_t HitTest(int32_t x, int32_t y) = 0;
  virtual int32_t OfferMouseWheel(int32_t delta, int32_t x, int32_t y) = 0;
  // The host's text for the field that asked for it; true when the field
  // took it (the field's own work: compare, set, onChanged, layout).
  virtual bool ReplaceCapturedText(void* field, const EI_Text& text) = 0;
  virtual void EndTextCapture() = 0;

 protected:
  ~HostInputSink() = default;
};

// The core's entries.
class CoreInputSink final : public HostInputSink {
 public:
  explicit CoreInputSink(CorePlayer* player) : player_(player) {}
  bool IsKnownKey(uint16_t key) override;
  int32_t DispatchKeyEvent(const EI_KeyRecord& key, int32_t type) override;
  int32_t DispatchSoftKey(int32_t type) override;
  int32_t PostMouseEvent(int32_t x, int32_t y, int32_t type) override;
  int32_t HitTest(int32_t x, int32_t y) override;
  int32_t OfferMouseWheel(int32_t delta, int32_t x, int32_t y) override;
  bool ReplaceCapturedText(void* field, const EI_Text& text) override;
  void EndTextCapture() override;

 private:
  CorePlayer* player_;
};

// What the entry points remember between events: the last key event (a
// copy of its record and its type), key hold times, and whether the last
// known pointer position was inside the display rectangle.
class HostInputState {
 public:
  HostInputState() = default;
  ~HostInputState() { Clear(); }
  HostInputState(const HostInputState&) = delete;
  HostInputState& operator=(const HostInputState&) = delete;

  void Init(Allocator* allocator) { allocator_ = allocator; }
  // Keeps a copy of the event (its text too, when it can be had).
  void SetLastKeyEvent(const EI_KeyRecord& key, int32_t type);
  // The last key event was one of the types (a bit per type - 16) of an
  // equal key.
  bool LastKeyWas(const EI_KeyRecord& key, uint32_t type_bits) const;
  int32_t last_key_type() const { return last_type_; }
  void Clear();

  uint32_t down_time() const { return down_time_; }
  void set_down_time(uint32_t ms) { down_time_ = ms; }
  uint32_t hold_time() const { return hold_time_; }
  void set_hold_time(uint32_t ms) { hold_time_ = ms; }

  bool pointer_inside() const { return pointer_inside_ != 0; }
  void set_pointer_inside(bool inside) { pointer_inside_ = inside ? 1 : 0; }

 private:
  Allocator* allocator_ = nullptr;
  EI_KeyRecord last_key_ = {nullptr, 0};
  EI_Text* last_text_ = nullptr;
  int32_t last_type_ = 0;
  uint32_t down_time_ = 0;
  uint32_t hold_time_ = 0;
  uint8_t pointer_inside_ = 0;
};

constexpr uint32_t KeyTypeBit(int32_t type) { return 1u << (type - kHostKeyDown); }

#endif  // PLAYER_HOST_HOST_INPUT_H_
