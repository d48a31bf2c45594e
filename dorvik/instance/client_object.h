// ClientObject: the host of one engine player. It owns the block the engine
// lives in, the player's handle, the player's private heap with the two
// memory objects behind it, and the port's service objects of that player
// (display surface, touch screen, sound, streams, downloads, keys, wheel).
//
// All instances sit in one process-wide list, newest first. Exactly one is
// the master (its settings carry the master flag): it holds the privileges,
// starts and stops the slave, and keeps the shared-object requests of every
// instance. Port objects find their instance by the engine's handle or by
// the engine's platform player.
//
// Its state is in parts, each behind one accessor: the memory (engine block
// and heaps), the input (pointer mapping, key gate, text capture), the
// events waiting for a safe moment, the view transforms, the shared-object
// requests, and, process-wide, the loop's figures and the process state
// (quit and restart flags, heartbeat, routing, masks), which work without
// any instance. The members here are the entry points.
#ifndef DORVIK_CLIENT_OBJECT_H_
#define DORVIK_CLIENT_OBJECT_H_

#include <cstdint>

#include "dorvik/instance/ccmap.h"
#include "dorvik/instance/instance_events.h"
#include "dorvik/instance/instance_input.h"
#include "dorvik/instance/loop_figures.h"
#include "dorvik/instance/view_transforms.h"
#include "dorvik/device/device_client.h"
#include "dorvik/files/persistent_requests.h"
#include "dorvik/process/instance_memory.h"
#include "dorvik/process/process_state.h"
#include "player/host/host_records.h"

class ClientSettings;
class ClientTimingObject;
class DisplayObject;
class DorvikMem;
class DownloadObject;
class HTTPCacheObject;
class HTTPObject;
class ImageObject;
class KeyboardObject;
class MouseWheelObject;
class ScriptTimeLedger;
class PersistentDataRequest;
class PlatformPlayer;
class StreamObject;
class StreamSoundObject;
class TouchscreenObject;
struct HostOptions;
struct HostTextSetter;

// A privileged device operation and the capability bits a slave needs for
// it (0: the master's alone).
struct PrivilegedOperation {
  const char* name;
  uint32_t bits;
};
extern const PrivilegedOperation kPrivilegedOperations[];
extern const int kPrivilegedOperationCount;
// Lower-cases a text in place.
void StringToLower(char* text);

class ClientObject final : public DeviceClient {
 public:
  enum {
    kDeferredSlots = InstanceEvents::kSlots,
    kTransformSlots = ViewTransforms::kSlots,
    kCaptureBytes = InstanceInput::kCaptureBytes,
    kFirstId = 1,
    kIdStep = 4,
  };
  // Screen modes; 3 and 5 are the display's half-size and whole-screen
  // updates, given to a slave.
  enum ScreenMode {
    kScreenBlank = 0,
    kScreenFull = 1,
    kScreenHalfSize = 3,
    kScreenRing = 4,
    kScreenWhole = 5,
    kScreenOverlay = 6,
  };
  // Movie load status.
  enum LoadStatus {
    kLoadStarted = 0,
    kLoadFetching = 1,
    kLoadDataRead = 2,
    kLoadHandedOver = 4,
    kLoadFailed = -1,
    kLoadTimedOut = -2,
    kLoadInvalid = -3,
    kLoadRefused = -4,
    kLoadFatalError = -5,
  };
  static constexpr int kDefaultFrameInterval = 83;
  // The capability a slave needs to quit the program.
  static constexpr uint32_t kQuitCapability = 0x2000;

  // ---- Construction ----

  // Builds the instance (engine, heaps, service objects) and puts it on the
  // list; takes the settings, which go with the instance. Ends the process
  // with status 1 when the engine cannot be made.
  explicit ClientObject(ClientSettings* settings);
  ~ClientObject();

  // The option values the instances use (block sizes, frame-buffer numbers,
  // destruction bypass, privileges for all); main hands in the ones it read.
  // Null (and before any call) gives the defaults.
  static void SetHostOptions(const HostOptions* options);
  static const HostOptions& Options();

  // Options of the frame buffer, the display, the touch screen, the keys, the
  // wheel and the sensors, handed to
  // their classes; the main loop calls it once before the first instance.
  static void GlobalInit();
  // Closes what GlobalInit opened (the frame buffers' driver state, the
  // touch device, the font movie); after the last instance.
  static void GlobalCleanup();

  // The engine's player of this instance, null without a handle.
  PlatformPlayer* GetPlatformPlayer() const;

  // ---- The parts ----

  // The engine's block, the AS heap and the private heap.
  const InstanceMemory& memory() const { return m_memory; }
  // The process-wide flags and masks (quit, restart, heartbeat, routing).
  static ProcessState& process() { return s_process; }
  // The ledger of script time every instance's player shares (made at the
  // first call); null without memory.
  static ScriptTimeLedger* ProcessScriptTime();
  // The main loop's process-wide figures and flush requests.
  static LoopFigures& loop() { return s_loop; }
  // The instance's pointer mapping, key gate and text capture.
  InstanceInput& input() { return m_input; }
  const InstanceInput& input() const { return m_input; }
  // The queued view transforms and the screen rotation still to apply.
  ViewTransforms& view() { return m_view; }
  const ViewTransforms& view() const { return m_view; }
  // The deferred queue, the kept status events and the event names.
  InstanceEvents& events() { return m_events; }
  const InstanceEvents& events() const { return m_events; }
  // The shared-object requests (the master's hold every instance's).
  PersistentRequests& persistence() { return m_persistentRequests; }
  const PersistentRequests& persistence() const { return m_persistentRequests; }

  // ---- The instance list ----

  // With search, the first master of the list (which also becomes the cached
  // master; when there is none the cache stays); else the cached master.
  static ClientObject* GetMaster(bool search = false);
  // The first instance that is not a master.
  static ClientObject* GetSlave();
  static void AddInstance(ClientObject* instance);
  static void RemoveInstance(ClientObject* instance);
  static int NextInstanceId();
  static ClientObject* ForPlayer(ZQ_Object* handle);
  static ClientObject* ForPlayer(PlatformPlayer* player);
  // The instance of the handle when it is the master, else the master.
  static ClientObject* MasterForPlayer(ZQ_Object* handle);
  // The instance whose queue takes the handle's shared-object requests: the
  // master, and once the master is gone the handle's own instance (whose
  // teardown then performs them), so that a slave's last writes are saved
  // whatever order the instances go in. Null for a handle of no instance.
  static ClientObject* StoreQueueFor(ZQ_Object* handle);
  static ClientObject* ForStreamSound(const StreamSoundObject* sound);
  // Logs the list as an HTML table; the number of instances.
  static int DumpInstances();
  static ClientObject* Instances();

  // The quit flag, and with restart the restart flag (main then executes
  // the program afresh after shutdown). Safe from a signal handler.
  static void RequestExit(bool restart);

  // ---- Master and slave ----

  // Starts a slave over a copy of this master's settings; the slave, or
  // null (not the master, low memory, the movie did not open). A slave still
  // running is marked for deletion first.
  ClientObject* StartSlaveCommon(const char* path, bool synchronous, const char* arguments);
  bool StartSlave(const char* path, const char* arguments);
  ClientObject* StartSlaveAsync(const char* path, const char* arguments);
  // Master only: marks the slave for deletion.
  void DoStopSlave(const char* reason);

  // ---- Privileges (1 granted, 0 refused) ----

  // Whether the code running in the player may use its instance's device
  // privileges (the host's movie's domain, or local-trusted code).
  static bool CallerTrusted(PlatformPlayer* player);
  // The gate of a device change open to every instance: granted when the
  // running code is trusted in its own instance; a refusal logs the message
  // (formatted with number) unless it is null or empty.
  static int CheckCallerTrusted(PlatformPlayer* player, const char* message, int number);
  // Granted to the master's player when the running code is trusted. A
  // message (formatted with number) is logged on refusal; an empty one
  // refuses silently; null logs the generic native-call line.
  static int CheckMasterPrivilege(PlatformPlayer* player, const char* message, int number,
                                  ClientObject** out = nullptr);
  // Granted by the exception mask, by the instance's own bits, or as master.
  static int CheckPrivilege(uint32_t capability, PlatformPlayer* player, const char* message,
                            int number, ClientObject** out = nullptr);
  // Granted by the exception mask, by the instance's own bits, or to the
  // master's own code (CallerTrusted).
  static int IsOperationAllowed(uint32_t capability, const ClientObject* instance);
  // The process-wide exception mask: the option's bits until a movie
  // changes them (process().SetExceptionMask); new options bring their own
  // bits back.
  static uint32_t ExceptionMask();
  // Whether the device operation of that name is available to the
  // instance: 1 or 0.
  static int Gestalt(const ClientObject* instance, const char* name);

  // ---- Request maps ----

  // 1 stored, 0 when that object is already there, -1 without a map. Another
  // image under the id is destroyed first.
  int AddImage(uint32_t id, ImageObject* image);
  ImageObject* FindImage(uint32_t id) const;
  void RemoveImage(uint32_t id);
  // The master keeps every instance's shared-object requests, keyed by
  // their arrival serial (the engines' ids repeat between players); an
  // instance left without a master keeps its own (StoreQueueFor).
  void AddPersistentDataRequest(long key, PersistentDataRequest* request) {
    m_persistentRequests.Add(key, request);
  }
  // Cancels the pending request of that player with that id: 1 found, 0
  // not.
  int CancelPersistentDataRequest(ZQ_Object* player, long id) {
    return m_persistentRequests.Cancel(player, id);
  }

  // ---- Accessors of the device natives ----

  void SetMouseOffset(int x, int y) { m_input.SetMouseOffset(x, y); }
  void SetMouseMapping(int x, int y, int width, int height) {
    m_input.SetMouseMapping(x, y, width, height);
  }
  void ClearMouseMapping();
  int GetCrossDomainSecurity() const;
  void SetCrossDomainSecurity(int flag);
  int CanChangeCrossDomain() const;
  // The cache's default lifetime in minutes (nothing without a cache).
  void SetCacheMinutes(int minutes);
  // Entries freed (0 without a cache).
  int ExpireCache(const char* prefix);
  int FlushCache();
  void FreeHeapBlock(void* p);
  void SetStatusEventName(const char* name) { m_events.SetStatusEventName(name); }
  void* GetImageContext() const;
  // The frame pace; logged when it changes.
  void SetCurrentFrameInterval(int ms);
  int CancelDataRequest(long id);
  int RegisterForEvent(const EI_Text* name);
  int UnregisterForEvent(const EI_Text* name);
  void Pause();
  void Resume();

  // ---- The main loop ----

  // The one loop of the process: each pass steps the instance due first
  // (forcing one skipped 12 times), waits for its time while polling the
  // master's touch screen, and carries out deferred deletions. Returns when
  // LoopEnds says so, after destroying every instance; the number of steps
  // the scheduler took.
  static long MainLoop();
  // Whether the loop ends now: on a quit request, but one that a
  // termination signal made waits until no instance has a run of script
  // unfinished (its steps go on meanwhile), for kTerminationGraceMs after
  // the signal at most, so that what the shutdown saves is what whole runs
  // left.
  static bool LoopEnds();
  // One step: a frame played and copied to the screen, then the pump. The
  // next step is due a frame interval after this one began.
  void Step();
  // Plays one frame and copies what changed to the screen (nothing while an
  // asynchronous load has not handed the movie over).
  void DoPlayAndUpdate();
  // Tells the engine, before a step, what the master's frame leaves this
  // instance: the master's interval and the time until its next step is
  // due (nothing for the master itself). A slave's web code takes no more.
  void TellSharedFrame();
  // Acts on a play-and-update status: codes 1 and 3 copy the update
  // rectangle; the error codes are logged when they first appear.
  void DoUpdate(int status);
  // Copies r of the display buffer to the screen in the instance's mode; a
  // slave's mode follows the master's. With pieces, the rectangles of r
  // that changed are copied one by one instead (count at most
  // DisplayObject::kMaxPieces).
  void UpdateDisplay(const ScreenRect& r, const ScreenRect* pieces = nullptr, int count = 0);
  // hold: display updates wait; !hold: they go on, with one update of the
  // whole screen.
  void RequestFullUpdate(bool hold);
  // The instance's services, once a step; the deferred events' result.
  int Pump();
  // Waits ms in one poll over the descriptors the player reads (the
  // master's touch screen, sockets, lookups, transfers, the sound device
  // while it has sound), serving each as it wakes the wait, until the clock
  // reaches the end. 1 when the clock ran backwards, else 0.
  static int sleep_ms(uint32_t ms);
  // Waits until the clock reaches until; 0 returns at once. A wait longer
  // than MaxPumpDelay is taken as a bad time and cut to MinPumpDelay.
  // Waits towards the clock value, at most MaxPumpDelay at once: true when
  // it is still ahead after the wait.
  static bool GlobalSoundPump(uint32_t until);
  // The engine's sound is heard out in ms: the instance is stepped then,
  // before its next frame's time if that comes later (the earliest request
  // holds; a step clears it).
  void WakeForSoundIn(int32_t ms);
  // The instance whose sound wake comes first, and its time; null when no
  // instance asked.
  static ClientObject* FirstSoundWake(uint32_t* at);

  int stepCount() const { return m_stepCount; }
  uint32_t stepTime() const { return m_stepTime; }
  int skipCount() const { return m_skipCount; }
  int lastScreenMode() const { return m_lastScreenMode; }

  // ---- Movie loading ----

  // 1 opened (or an asynchronous load started), -1 failed; null: the
  // settings' file. A movie that cannot be read leaves the built-in
  // missing-file movie in the engine.
  int OpenSWFFile(const char* path);
  // Reads a movie into a block of the private heap: 1 read, 0 failed. *url
  // and *buffer are private-heap blocks the caller frees.
  int LoadSwfToMem(const char* path, char** url, uint8_t** buffer, uint32_t* size);
  int LoadSwfToMemFromURL(const char* url, char** out_url, uint8_t** buffer, uint32_t* size);
  // Validates the movie and hands it to the engine, then the class-library
  // movies: 1 handed over, -1 refused.
  int SWFValidateCommon(const char* url, const uint8_t* buffer, uint32_t size);
  // Drives an asynchronous load: 1 while it runs, 0 when there is nothing
  // to do or it has just ended.
  int WidgetLoadPump();
  // The settings' -d arguments, or the given pairs, as movie variables.
  void SetVariables();
  void SetVariables(int count, char** names, char** values);

  // ---- Screen mode ----

  // "blank", "fullscreen", "ring" or "overlay"; the master only.
  void DoScreenMode(const char* mode);

  // ---- Movie variables, text capture, input, host texts ----

  // The root movie's variable as text (booleans, small integers, strings),
  // a new block of the private heap in *out: 1, else 0 and *out null.
  int GetVariable(const char* name, char** out);
  // Sets it on the root movie; kept for later while an asynchronous load
  // has not handed the movie over.
  void SetVariable(const char* name, const char* value);
  // The kept variables, in order, once the load is over; how many.
  int SetDeferredVariables();
  // The master's access to its slave's variables (the slave found is
  // returned too); refused for any other caller.
  static int GetSlaveVariable(ClientObject* caller, const char* name, char** out,
                              ClientObject** slave);
  static int SetSlaveVariable(ClientObject* caller, const char* name, const char* value);
  // Starts capturing typed text for the engine (initial text or null, the
  // field's maximum length); keys then fill the capture instead of reaching
  // the engine, until enter ends it or escape cancels it.
  void StartTextCapture(const EI_Text* initial, int maximum) {
    m_input.StartTextCapture(initial, maximum);
  }
  void EndTextCapture() { m_input.EndTextCapture(); }
  void CancelTextCapture() { m_input.CancelTextCapture(); }
  // One instance: key (an EI_KeyRecord) with type 16 down, 17 up, 18
  // press; a key press (down, press, up); a pointer event. The engine's
  // result (1 taken, which plays and updates at once).
  int _OfferKeyEvent(const void* key, int type);
  int _OfferKeyPressEvent(const void* key);
  int _OfferMouseEvent(int x, int y, int type);
  // To the master and the slave by the routing bits; the last one offered
  // gives the result, 0 when none was (also with no instance at all).
  static int RouteMouseEvent(int x, int y, int type);
  // A new tracked C string in the host code page (UTF-16 gives the low
  // bytes up to the first unit whose low byte is 0).
  static char* CStringFromEI_Text(const EI_Text* text);
  // Fills text (encoding preset) with a new tracked copy; 0 for an unknown
  // encoding.
  static int CStringToEI_Text(EI_Text* text, const char* string);
  // *count bytes of in to units in out, which holds *count + 1 units; *count
  // becomes the units written. Decodes UTF-8 only with AssumeUTF-8 1, and
  // falls back to one unit per byte for a text that is not. 1 when every
  // character was UTF-8 of one unit; *extra the bytes more units would need.
  static int UTF8ToUTF16(uint16_t* out, uint32_t* count, const char* in, int* extra);
  // Hands string as UTF-16 to the engine's setter: 1 when it took it.
  static int SetUTF16Result(HostTextSetter* setter, const char* string);

  // ---- fscommands ----

  // A movie's fscommand: always 1. Most commands are the master's alone.
  int DoFSCommand(const EI_Text* command, const EI_Text* arguments);
  // Writes the text to /psp/wifi_config; the master only.
  void DoSetWLANConfig(const char* text);
  void DoWriteFile(const char* path, const char* text);
  void DoRemoveFile(const char* path);
  // Only logs.
  void DoLaunchMovie(const char* movie, const char* arguments);

  // ---- Soft events and the deferred queue ----

  // Parses <event .../> elements and queues each on the master and/or the
  // slave by its destination ("QDDebug" events are run at once); the
  // number of events processed.
  static int ProcessSoftEvents(const char* text);
  // Hands one soft event to the engine as an extended event of three
  // texts: 1 when it took it. Status events are kept for polling.
  int ProcessSoftEvent(const char* type, const char* value, const char* comment);
  // The player's own debugging commands.
  static void ProcessQDDebug(const char* type, const char* value, const char* comment);
  // "networkstatus", "powerstatus" or "widgetloadstatus": the events of
  // that kind since the last poll (the last one's value and comment set as
  // the named movie variables), 0 for none or another kind.
  int PollExtendedEvent(const char* kind, const char* value_name, const char* comment_name) {
    return m_events.PollExtendedEvent(kind, value_name, comment_name);
  }
  // The number as an event of the registered status-event type, at once:
  // 1 delivered, -1 not, 0 without a registered type.
  int PostStatusEvent(int number, const char* comment) {
    return m_events.PostStatusEvent(number, comment);
  }
  // Deferred engine calls and soft events: the new count (1 for a soft
  // event), 0 when the queue is full or memory is short.
  int QueueDeferredEvent(const EI_Rect& rect) { return m_events.QueueDeferredEvent(rect); }
  int QueueDeferredEvent(uint32_t alpha, int transparent) {
    return m_events.QueueDeferredEvent(alpha, transparent);
  }
  int QueueDeferredEvent(const char* type, const char* value, const char* comment) {
    return m_events.QueueDeferredEvent(type, value, comment);
  }
  // The records dropped.
  int DestroyDeferredEvents() { return m_events.DestroyDeferredEvents(); }
  // View transforms for the next step: 1 queued, 0 when there is no room.
  int PushResetView() { return m_view.PushResetView(); }
  int PushRotate(int32_t angle, int32_t x, int32_t y) { return m_view.PushRotate(angle, x, y); }
  int PushScale(int32_t factor, int32_t x, int32_t y) { return m_view.PushScale(factor, x, y); }
  int PushPan(int32_t dx, int32_t dy) { return m_view.PushPan(dx, dy); }

  // ---- Process services ----

  // Ends the process with status 255 after logging the reason. Does not
  // return.
  [[noreturn]] static void AbortVorlaplayer(const char* reason);
  // Makes the next heartbeat due about one second from now.
  static void ResetHeartBeat();
  // A line of the timing output (nothing without one).
  static void TimingTrace(const char* label, long value);
  // The instance asks to end the program; refused without capability 0x2000.
  int Quit();
  // The periodic status line of the loop (suffix after the uptime).
  static void HeartBeat(uint32_t now, const char* suffix);
  // Ends a step: the instance's timed checks.
  void DoTimeCheck();
  // Hands the engine the instance's deferred events; the soft events
  // delivered.
  int DeliverDeferredEvents() { return m_events.DeliverDeferredEvents(); }
  // Runs the queued view transforms (rotation, pan, zoom) before a frame;
  // how many ran.
  int DrainTransformQueue() { return m_view.Drain(m_mmobj); }
  // Applies a pending screen rotation.
  void FixRotation();
  // Writes the HTTP cache statistics when due (periodic) or now; 1 when
  // written, *file then names the statistics file.
  int WriteCacheStats(bool periodic, const char** file);
  // The master's statistics now; 0 without a master.
  static int GlobalWriteCacheStats();
  // Instances made from now on record their frame times for that many
  // seconds (TimingCollectionRunLength).
  static void SetCollectionRunLength(int seconds);
  // The master's power-off: when 1 after shutdown (the loop ends), 2 at
  // once. 1 accepted, 0 refused or failed.
  int PowerOff(int when, int argument);
  // The program to execute after shutdown (copied), null to clear.
  static void OnExitExecvp(char* const* argv);
  // The media daemon's pid from its pid file (0 when unknown), and the
  // daemon's plain-signal controls without its link.
  static int GetZorbeqPid();
  static void StopZorbeq(int signal);
  static void ResumeZorbeq();
  static void PauseZorbeq();
  // Whether the process or one of its ancestors has that /proc name.
  static bool IsProcessDescendant(int pid, const char* name);
  // Signals a media player; with check only one whose parent descends
  // from the media pipe program. 1 sent.
  static int SignalMediaPlayer(int pid, bool check, int signal);
  static int SendUsr2ToMediaPlayer(int pid);
  static int SendUsr1ToMediaPlayer(int pid);
  // The services' process-wide state at its start. For tests.
  static void ResetServicesForTest();
  // Performs the instance's shared-object requests and releases the ones
  // that are over (performed or cancelled); how many were released.
  int PersistentDataPump() { return m_persistentRequests.Pump(); }
  // What was asked for during the run and must wait for the end of it.
  static void ExecuteDeferredPowerOptions();
  static void ExecuteDeferredExecvp();
  // The media daemon's state as the instances last saw it; -1 when the
  // daemon is gone.
  static int GetZorbeqState();
  // The file of the timing traces; null closes it.
  static void SetTimingOutputFile(const char* path);

  // Runs right after the engine made an instance's player, before the
  // instance sets it up. For tests that watch the engine's side.
  static void SetPlayerCreatedHookForTest(void (*hook)(ZQ_Object* handle));
  // Forgets every instance and restarts the ids. For tests whose instances
  // live in a child that ended.
  static void ResetInstanceListForTest();

  // ---- DeviceClient ----

  // The engine repaints r at its next step.
  void InvalidateRect(const ScreenRect& r, int force) override;
  // Offered to the master, the slave or both by the routing bits.
  int OfferMouseEvent(int x, int y, int kind) override;
  int OfferKeyEvent(const DeviceKeyRecord& key, int kind) override;
  int OfferKeyPressEvent(const DeviceKeyRecord& key) override;
  unsigned RouteMask() const override { return s_process.InputRouteMask(); }

  // ---- Fields the main loop and the port's objects read ----

  ClientObject* next() const { return m_next; }
  ZQ_Object* handle() const { return m_mmobj; }
  ClientSettings* settings() const { return m_settings; }
  bool IsMaster() const;
  int id() const { return m_id; }
  DisplayObject* display() const { return m_display; }
  TouchscreenObject* touchscreen() const { return m_touchscreen; }
  // The pump deleted the instance's stream object.
  void ForgetStreamSound() { m_streamSound = nullptr; }
  StreamObject* stream() const { return m_stream; }
  DownloadObject* download() const { return m_download; }
  KeyboardObject* keyboard() const { return m_keyboard; }
  MouseWheelObject* mouseWheel() const { return m_mouseWheel; }
  DorvikMem* heap() const { return m_memory.heap(); }
  HTTPCacheObject* cache() const { return m_cache; }
  int frameInterval() const { return m_frameInterval; }
  int screenMode() const { return m_screenMode; }
  void setScreenMode(int mode) { m_screenMode = mode; }
  uint32_t privileges() const { return m_privileges; }
  void setPrivileges(uint32_t bits) { m_privileges = bits; }
  bool deletePending() const { return m_deletePending; }
  void setDeletePending(bool pending) { m_deletePending = pending; }
  int loadStatus() const { return m_loadStatus; }
  void setLoadStatus(int status) { m_loadStatus = status; }
  int paused() const { return m_paused; }
  // Display updates wait for a resume (RequestFullUpdate).
  bool displayUpdatesHeld() const { return m_fullUpdatePending && !m_fullUpdateReady; }
  const ccmap<ImageObject>* images() const { return m_images; }

 private:
  ClientObject(const ClientObject&) = delete;
  ClientObject& operator=(const ClientObject&) = delete;

  void Initialize();
  void DestroyPlayer();
  // Whether ClientFB equals MasterFB (the overlay mode then means
  // fullscreen).
  static bool OverlayIsFullscreen();
  static int CollectionRunLength();
  static int RouteKeyEvent(const void* key, int type);
  static int RouteKeyPressEvent(const void* key);
  static void DropDefaultOptions();

  static ProcessState s_process;
  static LoopFigures s_loop;

  ClientObject* m_next;
  DisplayObject* m_display;
  TouchscreenObject* m_touchscreen;
  StreamSoundObject* m_streamSound;
  StreamObject* m_stream;
  DownloadObject* m_download;
  KeyboardObject* m_keyboard;
  MouseWheelObject* m_mouseWheel;
  ZQ_Object* m_mmobj;
  ClientSettings* m_settings;
  HTTPCacheObject* m_cache;
  ClientTimingObject* m_timing;
  ccmap<ImageObject>* m_images;
  PersistentRequests m_persistentRequests;
  InstanceMemory m_memory;
  int m_frameInterval;
  int m_screenMode;
  int m_lastScreenMode;
  uint32_t m_stepTime;
  // A step asked for when a sound is heard out (WakeForSoundIn).
  uint32_t m_soundWakeTime;
  bool m_soundWake;
  int m_id;
  int m_deferredVarCount;
  char** m_deferredVars;
  int m_loadDoneCount;
  uint32_t m_privileges;
  bool m_deletePending;
  void* m_asyncBuffer;
  uint32_t m_asyncSize;
  char* m_asyncURL;
  // Start and deadline of an asynchronous movie load, milliseconds of the
  // monotonic clock.
  int64_t m_loadStart;
  int64_t m_loadDeadline;
  int m_asyncState;
  HTTPObject* m_asyncHttp;
  int m_paused;
  int m_skipCount;
  bool m_fullUpdatePending;
  bool m_fullUpdateReady;
  int m_stepCount;
  int m_loadStatus;
  InstanceInput m_input;
  ViewTransforms m_view;
  InstanceEvents m_events;
};

// Logs an argument vector of texts (an array of pointers, or of records);
// 0 for none.
int DumpArgv(unsigned count, const EI_Text* const* args);
int DumpArgv(unsigned count, const EI_Text* args);

#endif  // DORVIK_CLIENT_OBJECT_H_
