// The keyboard's share of every main-loop pass: a pump of an idle keyboard
// and media interface (FIFOs under a private device root), a pump of 64
// typed keys (the most one read takes) offered to a client that accepts
// them, and the wheel's pump with nothing to read. And the pump of the
// touch screen and the keys together, in the order their input came
// (PumpInputInOrder), idle and with 64 keys and a tap, beside the two
// devices' own pumps one after the other as the loop ran them before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/device_client.h"
#include "dorvik/device/input_order.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "tests/support/temp_device_root.h"

namespace {

class AcceptingClient : public DeviceClient {
 public:
  void InvalidateRect(const ScreenRect&, int) override {}
  int OfferMouseEvent(int, int, int) override { return 1; }
  int OfferKeyEvent(const DeviceKeyRecord&, int) override { return 1; }
  int OfferKeyPressEvent(const DeviceKeyRecord& key) override {
    offered += key.code;
    return 1;
  }
  unsigned RouteMask() const override { return 1; }
  long offered = 0;
};

std::string Keys(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    struct {
      uint32_t seconds, microseconds;
      uint16_t type, code;
      int32_t value;
    } rec = {0, 0, 1, static_cast<uint16_t>(16 + i % 10), 1};
    out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return out;
}

void PumpKeyboard(benchmark::State& state, int keys) {
  TempDeviceRoot root;
  if (!root.ok() || !root.MakeFifo("/dev/input/event3") || !root.MakeFifo("/dev/input/event4") ||
      !root.MakeDir("/dev/input/by-id") ||
      symlink("../event3", root.Path("/dev/input/by-id/usb-Bench-event-kbd").c_str()) != 0) {
    state.SkipWithError("no device root");
    return;
  }
  const int writer = open(root.Path("/dev/input/event3").c_str(), O_RDWR | O_NONBLOCK);
  const int media = open(root.Path("/dev/input/event4").c_str(), O_RDWR | O_NONBLOCK);
  DorvikDebug::SetDisplayMask(0);
  KeyboardObject::ResetForTest();
  if (KeyboardObject::ProbeKeyboardAvailable() != 3) {
    state.SkipWithError("no keyboard");
    return;
  }
  ClientSettings settings;
  AcceptingClient client;
  KeyboardObject keyboard(nullptr, &settings, &client);
  const std::string typed = Keys(keys);
  for (auto _ : state) {
    if (keys && write(writer, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
      state.SkipWithError("write failed");
      break;
    }
    keyboard.Pump();
    // Movies pop the ring as they run.
    while (keyboard.GetKey()) {
    }
  }
  benchmark::DoNotOptimize(client.offered);
  state.counters["per_pump"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  KeyboardObject::ResetForTest();
  close(writer);
  close(media);
  DorvikDebug::ResetForTest();
}

void BM_KeyboardPumpIdle(benchmark::State& state) { PumpKeyboard(state, 0); }
void BM_KeyboardPump64Keys(benchmark::State& state) { PumpKeyboard(state, 64); }

void BM_WheelPumpIdle(benchmark::State& state) {
  TempDeviceRoot root;
  if (!root.ok() || !root.MakeFifo("/dev/input/event9")) {
    state.SkipWithError("no device root");
    return;
  }
  const int writer = open(root.Path("/dev/input/event9").c_str(), O_RDWR | O_NONBLOCK);
  DorvikDebug::SetDisplayMask(0);
  MouseWheelObject::SetDevice("/dev/input/event9");
  MouseWheelObject::GlobalInit();
  ClientSettings settings;
  MouseWheelObject wheel(nullptr, &settings);
  for (auto _ : state) wheel.Pump();
  state.counters["per_pump"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  MouseWheelObject::ResetForTest();
  close(writer);
  DorvikDebug::ResetForTest();
}

// The touch screen (tsdev) and the keyboard on FIFOs; each pass writes
// `keys` keys and, with them, a tap, then pumps both in order or one after
// the other.
void PumpBoth(benchmark::State& state, int keys, bool in_order) {
  TempDeviceRoot root;
  if (!root.ok() || !root.MakeFifo("/dev/input/event3") || !root.MakeFifo("/dev/input/event4") ||
      !root.MakeDir("/dev/input/by-id") || !root.MakeFifo("/dev/ts") ||
      !root.WriteFile("/psp/ts_settings", "0,320,0,240,0\n") ||
      symlink("../event3", root.Path("/dev/input/by-id/usb-Bench-event-kbd").c_str()) != 0) {
    state.SkipWithError("no device root");
    return;
  }
  const int writer = open(root.Path("/dev/input/event3").c_str(), O_RDWR | O_NONBLOCK);
  const int media = open(root.Path("/dev/input/event4").c_str(), O_RDWR | O_NONBLOCK);
  const int touch_writer = open(root.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK);
  DorvikDebug::SetDisplayMask(0);
  KeyboardObject::ResetForTest();
  TouchscreenObject::ResetForTest();
  if (KeyboardObject::ProbeKeyboardAvailable() != 3) {
    state.SkipWithError("no keyboard");
    return;
  }
  ClientSettings settings;
  AcceptingClient client;
  KeyboardObject keyboard(nullptr, &settings, &client);
  TouchscreenObject touch(nullptr, &settings, &client);
  const std::string typed = Keys(keys);
  const int16_t tap[] = {500, 50, 60, 0, 0, 50, 60, 0};
  for (auto _ : state) {
    if (keys && (write(writer, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()) ||
                 write(touch_writer, tap, sizeof tap) != static_cast<ssize_t>(sizeof tap))) {
      state.SkipWithError("write failed");
      break;
    }
    if (in_order) {
      PumpInputInOrder(&touch, &keyboard);
    } else {
      touch.Pump();
      keyboard.Pump();
    }
    while (keyboard.GetKey()) {
    }
  }
  benchmark::DoNotOptimize(client.offered);
  state.counters["per_pump"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  KeyboardObject::ResetForTest();
  TouchscreenObject::ResetForTest();
  close(writer);
  close(media);
  close(touch_writer);
  DorvikDebug::ResetForTest();
}

void BM_InputPumpIdleInOrder(benchmark::State& state) { PumpBoth(state, 0, true); }
void BM_InputPumpIdleOneAfterTheOther(benchmark::State& state) { PumpBoth(state, 0, false); }
void BM_InputPump64KeysAndATapInOrder(benchmark::State& state) { PumpBoth(state, 64, true); }
void BM_InputPump64KeysAndATapOneAfterTheOther(benchmark::State& state) { PumpBoth(state, 64, false); }

BENCHMARK(BM_KeyboardPumpIdle);
BENCHMARK(BM_KeyboardPump64Keys);
BENCHMARK(BM_WheelPumpIdle);
BENCHMARK(BM_InputPumpIdleInOrder);
BENCHMARK(BM_InputPumpIdleOneAfterTheOther);
BENCHMARK(BM_InputPump64KeysAndATapInOrder);
BENCHMARK(BM_InputPump64KeysAndATapOneAfterTheOther);

}  // namespace
