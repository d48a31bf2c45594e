// TouchscreenObject: reads the touch screen and turns it into the engine's
// mouse events (press, moves, release in screen pixels of the instance). The
// device is read either through the input-event interface (absolute axes,
// pressure and sync records) or as the older tsdev device /dev/ts (one fixed
// record per sample); raw values become pixels through the calibration (see
// touchscreen_calibration.cpp).
//
// There is one device, so nearly all state is process-wide: the device is
// opened once by the first object and stays open; the objects keep only
// their instance's handle, settings (for the screen size) and client.
//
// Each pump drains the device without blocking, queues the samples it read,
// classifies them, thins them by the discard policy and the per-cycle limit,
// clamps them to the screen and delivers them, dropping repeated moves to the
// same pixel. Optionally the touched triangle of the screen is also sent as
// an arrow key.
#ifndef DORVIK_DEVICE_TOUCHSCREEN_OBJECT_H_
#define DORVIK_DEVICE_TOUCHSCREEN_OBJECT_H_

#include <cstdint>

struct ZQ_Object;
class ClientSettings;
class DeviceClient;

// The calibration: raw values map to pixels as
//   x = width * (raw x - x offset) / x scale   (and the same for y),
// after raw x and raw y were exchanged when xy swapped is 1.
struct TouchscreenCalibration {
  int offsetX;
  int scaleX;
  int offsetY;
  int scaleY;
  int xySwapped;
};

class TouchscreenObject {
 public:
  enum {
    kQueueSize = 256,
    kMaxPerCycleLimit = 256,
    kHistorySize = 256,
    // Queue entry state bits: the state code below, the flags above.
    kStateMask = 0x1FFF,
    kMoveAfterMove = 0x2000,
    kKeep = 0x4000,
    kDiscard = 0x8000,
    // Debug bits (ASNativeTSOpts).
    kDebugPress = 0x10,
    kDebugRelease = 0x20,
    kDebugKeeps = 0x100,
    kDebugSamples = 0x200,
  };

  TouchscreenObject(ZQ_Object* player, const ClientSettings* settings, DeviceClient* client);
  ~TouchscreenObject();

  static TouchscreenObject* ForPlayer(ZQ_Object* player);
  static TouchscreenObject* Instances();

  // Opens the device once for the process, then reads the calibration. When
  // neither the event interface nor /dev/ts can be opened the process ends.
  void AssureTouchscreen();
  // Reads, classifies, thins and delivers everything the device has.
  void Pump();
  // The same in steps, for input read from several devices at once
  // (input_order.h): Gather reads, classifies and thins what the device
  // has (after delivering what an earlier one left); NextTime tells when
  // the next sample to deliver happened (false when none is left);
  // DeliverNext delivers it; DeliverAll delivers the rest.
  void Gather();
  bool NextTime(int64_t* micros) const;
  void DeliverNext();
  void DeliverAll();

  // The calibration (process-wide): read from the file of the device in use,
  // set in memory, written back to the "/psp" file.
  static void ReadSettings();
  static void SetSettings(int offset_x, int scale_x, int offset_y, int scale_y, int xy_swapped);
  static void WriteSettings();
  static TouchscreenCalibration Settings();
  // "/psp/ts_settings" (tsdev) or "/psp/ts_hid_settings" (event interface).
  static const char* SettingsFile();

  // Options.
  static void SetUseDeprecatedTS(int on);
  static int UseDeprecatedTS();
  static void SetDiscardPolicy(int policy);
  static void SetMaxPerCycle(int n);
  static int MaxPerCycle();
  static void SetDupeRemoval(int on);
  static void SetQuadKeyMapping(int on);
  // ASNativeTSOpts: only bits 0xFF0 are the touch screen's.
  static void SetDebugBits(int bits);

  // The open descriptor, -1 when closed; the path in use.
  static int Descriptor();
  static const char* DevicePathInUse();
  // Raw device values of the last sample (before the exchange of axes).
  static int LastRawX();
  static int LastRawY();

  // Closes the device (the next instance opens it again) and drops the
  // event-interface path; after the last instance.
  static void GlobalCleanup();

  // Closes the device and brings every process-wide value back to its start
  // value (options, calibration, positions, counters). For tests.
  static void ResetForTest();

  TouchscreenObject* next() const { return next_; }
  ZQ_Object* player() const { return player_; }

 private:
  TouchscreenObject(const TouchscreenObject&) = delete;
  TouchscreenObject& operator=(const TouchscreenObject&) = delete;

  // Reads one sample into the state; false when there was none (nothing
  // more, a failed read, or a short record that was dropped).
  enum ReadResult { kSample, kDropped, kEnd };
  // The sample's time too: its sync record's, or the read's (tsdev).
  ReadResult ReadSample(int* pressure, int* raw_x, int* raw_y, int64_t* micros);
  void QueueSample(int pressure, int raw_x, int raw_y, int64_t micros);
  void Thin();
  // The end of a delivery: the quadrant key is forgotten when it sent none.
  static void FinishDelivery();
  int Width() const;
  int Height() const;

  TouchscreenObject* next_;
  const ClientSettings* settings_;
  ZQ_Object* player_;
  DeviceClient* client_;
};

// Replaces the event-interface path (TouchscreenEventInterface); null
// restores "/dev/input/event0".
void SetTouchscreenEventInterface(const char* path);

#endif  // DORVIK_DEVICE_TOUCHSCREEN_OBJECT_H_
