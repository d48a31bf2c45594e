// Making and ending a player instance. The engine lives in one block the
// instance allocates; the instance's private heap is a run of the local
// memory object's blocks, and the service objects live on it. Everything is
// given back in the reverse order, the engine block last.
//
// Services of later parts of the port (stream sound, URL streams, downloads,
// the HTTP cache) stay null here; the display surface, the
// touch screen, the keyboard and the wheel are made for every instance.
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/process/alloc_operators.h"
#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/movie_file.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/client_timing_object.h"
#include "dorvik/instance/device_font_movie.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/image_object.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/sound_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/net/download_object.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"
#include "dorvik/files/persistent_data_object.h"
#include "dorvik/system_interface/port_services.h"
#include "dorvik/system_interface/si_object.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/entry_points.h"
#include "player/host/player_controls.h"

namespace {

// The engine's view of a code-page text.
EI_Text CodePageText(const char* text) {
  return EI_Text{text, kTextCodePage, static_cast<uint32_t>(text ? strlen(text) : 0)};
}

const char* const kImageMimeTypes[] = {"image/jpeg", "image/gif", "image/png"};
const char* const kVideoMimeTypes[] = {"video/x-flv"};

void (*g_created_hook)(ZQ_Object*) = nullptr;

}  // namespace

ClientObject::ClientObject(ClientSettings* settings)
    : m_next(nullptr),
      m_display(nullptr),
      m_touchscreen(nullptr),
      m_streamSound(nullptr),
      m_stream(nullptr),
      m_download(nullptr),
      m_keyboard(nullptr),
      m_mouseWheel(nullptr),
      m_mmobj(nullptr),
      m_settings(settings),
      m_cache(nullptr),
      m_timing(nullptr),
      m_images(nullptr),
      m_frameInterval(kDefaultFrameInterval),
      m_screenMode(kScreenFull),
      m_lastScreenMode(0),
      m_stepTime(0),
      m_soundWakeTime(0),
      m_soundWake(false),
      m_id(0),
      m_deferredVarCount(0),
      m_deferredVars(nullptr),
      m_loadDoneCount(0),
      m_privileges(0),
      m_deletePending(false),
      m_asyncBuffer(nullptr),
      m_asyncSize(0),
      m_asyncURL(nullptr),
      m_loadStart(0),
      m_loadDeadline(0),
      m_asyncState(0),
      m_asyncHttp(nullptr),
      m_paused(0),
      m_skipCount(0),
      m_fullUpdatePending(false),
      m_fullUpdateReady(false),
      m_stepCount(0),
      m_loadStatus(0),
      m_input(*this),
      m_view(settings ? settings->screen_rotate : 0),
      m_events(*this) {
  DorvikDebug::Print("ClientObject::ClientObject(this=0x%08lx) asynch load = %c\n", Addr(this),
                     settings && settings->asynchronousLoad ? 'Y' : 'n');
  m_id = NextInstanceId();
  // With one frame buffer for both, the overlay is the whole screen.
  m_screenMode = OverlayIsFullscreen() ? kScreenFull : kScreenOverlay;
  Initialize();
  AddInstance(this);
  m_cache = nullptr;
  m_stepTime = 0;
  if (settings && settings->url_cache_blocks > 0 && settings->url_cache_aggression_lvl > 0)
    m_cache = HTTPCacheObject::GetGlobalInstance();
}

void ClientObject::Initialize() {
  const HostOptions& o = Options();
  const bool master = IsMaster();
  const unsigned long k = master ? o.initialMemoryKMaster : o.initialMemoryKClient;
  const unsigned long bytes = k * 1024;
  // The engine's handle lives at the block's start and is read as pointers.
  void* const engine_block = bytes > 0 && bytes <= UINT32_MAX ? DV_MALLOC(bytes) : nullptr;
  if (!engine_block) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::%s(%d) - initial memory allocation for %lu bytes (%luk) "
                            "failed\n",
                            "Initialize", m_id, bytes, k);
    exit(1);
  }
  m_memory.SetEngineBlock(engine_block, static_cast<uint32_t>(bytes));

  // The engine asks the port for its log, clock and options from its first
  // entry on (start-up installed this already; an instance made without
  // it, as a test makes one, installs it here).
  DorvikPortInterface::Install();
  m_mmobj = EI_CreatePlayer(m_memory.engineBlock(), m_memory.engineBlockSize(), this, SI_Object::Root(),
                            kPortCreationFlags);
  if (!m_mmobj) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject(%d)::Initialize player creation failed\n",
                            m_id);
    exit(1);
  }
  DorvikDebug::Print("ClientObject(%d) zqobj=0x%08lx, PlatformPlayer=0x%08lx\n", m_id,
                     Addr(m_mmobj), Addr(GetPlatformPlayer()));
  if (g_created_hook) g_created_hook(m_mmobj);
  if (PlatformPlayer* player = GetPlatformPlayer()) {
    SetScriptAccessMode(player, "always");
    // Every instance's web code draws on one ledger of script time.
    ShareScriptTime(player, ProcessScriptTime());
    // A slave's movie from a server is a web movie: the device did not
    // vouch for its code.
    if (!IsMaster() && m_settings && IsRemoteMoviePath(m_settings->fileName)) WithholdDeviceTrust(player);
  }

  // A timing run (TimingCollectionRunLength) records every step's time.
  if (CollectionRunLength() > 0) {
    m_timing = new ClientTimingObject(CollectionRunLength());
    m_timing->master = IsMaster() ? 1 : 0;
  }

  // The engine may already have taken host memory while it was made: the AS
  // heap it got then is this instance's.
  m_memory.OpenASHeap(m_mmobj, m_settings);

  const int blocks = master ? o.maxLocalMemBlocksMaster : o.maxLocalMemBlocksSlave;
  if (!m_memory.OpenPrivateHeap(m_mmobj, blocks)) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject(%d)::Initialize no private heap of %d blocks\n", m_id,
                            blocks);
    exit(1);
  }

  m_display = new (heap()) DisplayObject(m_mmobj, m_settings, this);
  if (m_display && m_display->displayBuffer()) {
    CallEI_SetDisplayBuffer(m_mmobj, reinterpret_cast<uint8_t*>(m_display->displayBuffer()),
                            static_cast<uint16_t>(m_display->width()),
                            static_cast<uint16_t>(m_display->height()),
                            static_cast<uint16_t>(m_display->width() * 2));
  }
  // Stream sound, then the touch screen, then URL streams and downloads
  // (with their services), keyboard and wheel.
  m_streamSound = new (heap()) StreamSoundObject(m_mmobj, m_settings);
  m_touchscreen = new (heap()) TouchscreenObject(m_mmobj, m_settings, this);
  m_stream = new (heap()) StreamObject(m_mmobj, m_settings);
  m_download = new (heap()) DownloadObject(m_mmobj);
  m_keyboard = new (heap()) KeyboardObject(m_mmobj, m_settings, this);
  m_mouseWheel = new (heap()) MouseWheelObject(m_mmobj, m_settings);

  m_images = new (heap()) ccmap<ImageObject>(true);
  m_persistentRequests.Open(heap());
  m_fullUpdatePending = false;
  m_fullUpdateReady = false;

  // The vector font movie: the custom one of the options, else the
  // built-in one; then the names of the device fonts.
  const unsigned char* font = nullptr;
  const long font_size = GetDeviceFontMovie(&font);
  if (font && font_size > 0) {
    if (CallEI_SetVectorFontData(m_mmobj, font, static_cast<uint32_t>(font_size)) == 1) {
      DorvikDebug::Print(
          "ClientObject::Initialize() - successfully set vector font data for %lu bytes\n",
          static_cast<unsigned long>(font_size));
    } else {
      DorvikDebug::Print(
          "ClientObject::Initialize() - WARNING: failed to set vector font data for %lu bytes\n",
          static_cast<unsigned long>(font_size));
    }
    // Names, unlike the MIME types below, are taken only in the host
    // encoding.
    const WideText sans(ClientSettings::DeviceFontSans());
    const WideText serif(ClientSettings::DeviceFontSerif());
    const WideText mono(ClientSettings::DeviceFontMono());
    CallEI_SetDeviceFontNames(m_mmobj, sans.record(), serif.record(), mono.record());
  }

  CallEI_SetTextEncoding(m_mmobj, o.codePage);
  if (m_settings) CallEI_SetQuality(m_mmobj, m_settings->vorla_quality);
  EI_Text images[3];
  for (int i = 0; i < 3; ++i) images[i] = CodePageText(kImageMimeTypes[i]);
  CallEI_SetImageMimeTypes(m_mmobj, 3, images);
  const EI_Text video = CodePageText(kVideoMimeTypes[0]);
  CallEI_SetVideoMimeTypes(m_mmobj, 1, &video);
  if (KeyboardObject::ProbeKeyboardAvailable() > 0)
    DorvikDebug::Print("ClientObject::Initialize() - keyboard is present\n");
  SocketObject::OnPlayerInitialized(m_mmobj);
}

void ClientObject::SetPlayerCreatedHookForTest(void (*hook)(ZQ_Object*)) { g_created_hook = hook; }

PlatformPlayer* ClientObject::GetPlatformPlayer() const {
  return m_mmobj ? m_mmobj->player : nullptr;
}

void ClientObject::DestroyPlayer() {
  // The engine saves its SharedObjects and persistent texts only while it is
  // destroyed: skipping that would lose every value set without flush(). The
  // bypass is therefore noted but the player is always destroyed.
  const int bypass = Options().heapDestructionBypass;
  if (s_process.QuitRequested() && IsMaster()) {
    if (bypass & 1) {
      DorvikDebug::Print(
          "ClientObject::~ClientObject() - heap destruction bypass for master instance: "
          "destroying it anyway to save its persistent data\n");
    }
    DorvikDebug::Print(
        "ClientObject::~ClientObject() - calling EI_DestroyPlayer for master instance\n");
    CallEI_DestroyPlayer(m_mmobj);
    return;
  }
  if (bypass & 2) {
    DorvikDebug::Print(
        "ClientObject::~ClientObject() - heap destruction bypass for slave instance (flags=%x): "
        "destroying it anyway to save its persistent data\n",
        bypass);
  }
  CallEI_DestroyPlayer(m_mmobj);
  DorvikDebug::Print("ClientObject::~ClientObject() player has been destroyed, ZQ_Object %08lx\n",
                     Addr(m_mmobj));
}

void InstanceEvents::FreeEvent(DeferredEvent* e) {
  if (!e) return;
  DorvikMem* heap = e->heap ? e->heap : owner_.heap();
  char* texts[] = {e->type, e->value, e->comment};
  for (char* t : texts)
    if (t) heap->Free(t);
  heap->Free(e);
}

void InstanceEvents::FreeStatusEvents() {
  DeferredEvent** events[] = {&network_status_event_, &widget_load_status_event_,
                              &power_status_event_};
  for (DeferredEvent** slot : events) {
    FreeEvent(*slot);
    *slot = nullptr;
  }
  network_status_count_ = widget_load_status_count_ = power_status_count_ = 0;
}

void InstanceEvents::Listen(const char* type) {
  if (hear_all_) return;
  if (!type || heard_count_ >= kMaxHeard) {
    hear_all_ = true;
    return;
  }
  if (Heard(type)) return;
  char* copy = owner_.heap()->Strdup(type);
  if (!copy) {
    hear_all_ = true;
    return;
  }
  heard_[heard_count_++] = copy;
}

void InstanceEvents::Unlisten(const char* type) {
  for (int i = 0; type && i < heard_count_; ++i) {
    if (strcmp(heard_[i], type) != 0) continue;
    owner_.heap()->Free(heard_[i]);
    heard_[i] = heard_[--heard_count_];
    heard_[heard_count_] = nullptr;
    return;
  }
}

bool InstanceEvents::Heard(const char* type) const {
  if (hear_all_) return true;
  for (int i = 0; type && i < heard_count_; ++i)
    if (strcmp(heard_[i], type) == 0) return true;
  return false;
}

void InstanceEvents::ReleaseAll() {
  FreeStatusEvents();
  DestroyDeferredEvents();
  for (int i = 0; i < heard_count_; ++i) owner_.heap()->Free(heard_[i]);
  heard_count_ = 0;
  hear_all_ = false;
  if (status_event_name_) owner_.heap()->Free(status_event_name_);
  status_event_name_ = nullptr;
  if (redirect_event_name_) owner_.heap()->Free(redirect_event_name_);
  redirect_event_name_ = nullptr;
}

ClientObject::~ClientObject() {
  DorvikDebug::Print("ClientObject::~ClientObject(this=0x%08lx) zqobj=0x%08lx\n", Addr(this),
                     Addr(m_mmobj));
  if (m_mmobj) CallEI_Stop(m_mmobj);

  if (m_images) {
    const int count = m_images->Clear();
    if (count > 0) {
      DorvikDebug::Print("%s() @%s:%d - m_images deleted, count=%d\n", "~ClientObject",
                         "dorvik/client_object_init", 179, count);
    }
    delete m_images;
    m_images = nullptr;
  }

  DestroyPlayer();
  // Requests still queued are performed now (writes of the last frames
  // would be lost otherwise); this player hears of none of them. A slave's
  // go to the master while there is one, else to this queue
  // (StoreQueueFor), so its last writes are saved whichever instance goes
  // first.
  PersistentDataObject::PlayerGone(m_mmobj);
  PersistentDataPump();

  SocketObject::OnPlayerDestroyed(m_mmobj);
  const int sockets = SocketObject::CancelForPlayer(m_mmobj, 1);
  DorvikDebug::Print("ClientObject::~ClientObject() cancelled %d sockets belonging to 0x%08lx\n", sockets,
                     Addr(m_mmobj));

  // Deferred variables: names and values in pairs.
  if (m_deferredVars) {
    for (int i = 0; i < 2 * m_deferredVarCount; ++i)
      if (m_deferredVars[i]) heap()->Free(m_deferredVars[i]);
    heap()->Free(m_deferredVars);
    m_deferredVars = nullptr;
    m_deferredVarCount = 0;
  }
  if (m_asyncHttp) {
    m_asyncHttp->Cancel();
    m_asyncHttp->ReleaseCacheRef();
    HTTPObject::DestroyHTTPObject(m_asyncHttp);
    m_asyncHttp = nullptr;
  }
  if (m_asyncBuffer) DV_FREE(m_asyncBuffer);
  if (m_asyncURL) DV_FREE(m_asyncURL);
  m_asyncBuffer = nullptr;
  m_asyncURL = nullptr;

  // The timing run's samples and summary go to the log now.
  delete m_timing;
  m_timing = nullptr;
  // Open URL streams go without a word to the engine.
  delete m_stream;
  m_stream = nullptr;
  delete m_streamSound;
  m_streamSound = nullptr;
  delete m_settings;
  m_settings = nullptr;
  delete m_display;
  m_display = nullptr;
  delete m_touchscreen;
  m_touchscreen = nullptr;
  DorvikDebug::Print("CO::~download\n");
  delete m_download;
  m_download = nullptr;
  delete m_keyboard;
  m_keyboard = nullptr;
  delete m_mouseWheel;
  m_mouseWheel = nullptr;
  m_persistentRequests.Close();
  if (m_cache) HTTPCacheObject::ReleaseGlobalInstance();
  m_cache = nullptr;

  m_events.ReleaseAll();

  RemoveInstance(this);
  m_mmobj = nullptr;
  const int leaks = m_memory.FreePrivateHeapBlocks();
  if (leaks > 0) {
    DorvikDebug::PrintLevel(
        kDebugWarning, "ClientObject::<dtor> WARNING: %d memory leaks from client object instance %08lx\n",
        leaks, Addr(this));
  }
  m_memory.Close();
  DV_FREE(m_memory.engineBlock());
  m_memory.SetEngineBlock(nullptr, 0);
}

void ClientObject::GlobalInit() {
  const HostOptions& o = Options();
  FrameBuffer::SetOptions(o.frameBufferOpts);
  FrameBuffer::SetDisplayShiftInterval(o.displayShiftInterval);
  FrameBuffer::GlobalInit();
  TouchscreenObject::SetUseDeprecatedTS(o.useDeprecatedTS);
  TouchscreenObject::SetDiscardPolicy(o.tsDiscardPolicy);
  TouchscreenObject::SetMaxPerCycle(o.tsMaxPerCycle);
  TouchscreenObject::SetDupeRemoval(o.tsDupeRemoval);
  TouchscreenObject::SetQuadKeyMapping(o.tsQuadKeyMapping);
  TouchscreenObject::SetDebugBits(o.touchDebugFlags);
  SetTouchscreenEventInterface(o.touchscreenEventInterface);
  KeyboardObject::SetKbdEventInterface(o.kbdEventInterface);
  KeyboardObject::SetFakeBentKey(o.fakeBentKeyCode, o.fakeBentKeyFlagMask);
  MouseWheelObject::SetDevice(o.wheelDevice);
  SensorObject::SetUseShm(o.useAccelShm);
}

void ClientObject::GlobalCleanup() {
  FrameBuffer::GlobalCleanup();
  TouchscreenObject::GlobalCleanup();
  DropDefaultOptions();
}
