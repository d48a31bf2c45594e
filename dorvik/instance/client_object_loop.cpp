// The main loop: the one loop of the process. The host paces the frames:
// each instance is due a frame interval after its last step began (83 ms
// until its movie sets a rate). A pass picks the instance due first, waits
// for that moment in polls over the descriptors the player reads (a touch,
// a socket, a transfer or room on the sound device is served as it arrives,
// not at the next step), each at most MaxPumpDelay long, with the signals'
// work between them, and steps it only once its frame is due, so that a
// movie below 12 fps plays at its own rate. An instance that was due but
// passed over 12 times in a row is forced, so neither a master nor a slave
// can starve the other; a slow instance waiting for its own time is not
// starved. A step time further ahead than its instance's frame interval
// cannot come from its pacing (the clock jumped back): it is taken as due.
// Instances marked for deletion are destroyed at the start of a pass; such
// a pass steps nothing, as the list it chose from has changed.
//
// Signal handlers only record what arrived; each pass ends with the work
// they left (ProcessPendingSignals), so the quit flag a termination request
// sets ends the loop at the end of the pass: the script that ran when it
// came has finished. A run of script left unfinished by the step (suspended
// to its next frame, or set aside for its share) holds the end back: the
// steps go on until none is left, for kTerminationGraceMs after the request
// at most (LoopEnds); one still running then is cut by the engine.
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/process/child_command.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/client_timing_object.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/image_object.h"
#include "dorvik/device/input_order.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/sound_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/device/zorbeq_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/net/download_object.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/http_socket_object.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/stream_object.h"
#include "dorvik/process/process_services.h"
#include "dorvik/process/si_time.h"
#include "dorvik/process/signals.h"
#include "dorvik/system_interface/port_services.h"
#include "player/host/player_controls.h"

namespace {

enum {
  kForceAfterSkips = 12,
  kPlayingCheckSteps = 24,
  kStatusLogPeriod = 64,
  kNoMasterLine = 880,
  kDetachedGraceMs = 1000,
};

char MasterLetter(const ClientObject* c) { return c->IsMaster() ? 'Y' : 'n'; }

// How far ahead of the clock an instance's own pacing can set its step
// time: its frame interval (the default one before its movie sets a rate).
int32_t StepLead(const ClientObject* c) {
  const int interval = c->frameInterval();
  return interval > ClientObject::kDefaultFrameInterval ? interval : ClientObject::kDefaultFrameInterval;
}

// Frees the main loop's wait set once the loop ends.
void ReleaseWaitSet();

// What the signals' work needs of the rest of the player.
class LoopSignalServices final : public SignalServices {
 public:
  void ProcessSoftEvents(const char* text, size_t) override {
    ClientObject::ProcessSoftEvents(text);
  }
  bool DumpGlobalCacheStats() override {
    HTTPCacheObject* cache = HTTPCacheObject::GetGlobalInstance();
    if (!cache) return false;
    HTTPCacheObject::Dump(cache, nullptr, false, nullptr);
    HTTPCacheObject::ReleaseGlobalInstance();
    return true;
  }
  // Hundredths of a volt, as the board gives it; 0 when unreadable.
  int BatteryVoltage() override { return SensorObject::GetIntValueFromFile(kBatteryVoltageFile); }
};

void LogNoMaster(const ClientObject* startup_master) {
  DorvikDebug::PrintLevel(kDebugError,
                          "ClientObject::MainLoop() - no master instance found (started with "
                          "%08lx) !!!\n",
                          Addr(startup_master));
}

}  // namespace

LoopFigures ClientObject::s_loop;

long ClientObject::MainLoop() {
  SensorObject* sensors = new SensorObject;
  LoopSignalServices signal_services;
  DorvikDebug::SetStepCounter(&s_loop.step_counter_);
  const long start_seconds = SI_GetRawTime() / 1000;
  long play_count = 0;
  bool first_pass = true;
  uint32_t previous = 0;
  int passes_seen = 0;
  ClientObject* startup_master = GetMaster(true);

  s_loop.in_main_loop_ = true;
  for (;;) {
    s_loop.link_pump_due_ = true;
    const uint32_t pass_time = SI_GetRawTime();
    uint32_t earliest = 0xFFFFFFFFu;
    // Times wrap: "earlier" is a modular difference, so the first instance
    // seen sets earliest whatever its time.
    bool have_earliest = false;
    ClientObject* chosen = nullptr;
    ClientObject* master = nullptr;
    bool deleted = false;
    ClientObject* c = Instances();

    if (!c || LoopEnds()) {
      LogNoMaster(startup_master);
    } else {
      while (c && !LoopEnds()) {
        s_loop.seconds_left_ = static_cast<int>(start_seconds + g_maxSecondsRuntime -
                                          static_cast<long>(SI_GetRawTime() / 1000));
        if (c->m_settings && c->m_settings->asynchronousLoad && c->m_loadStatus <= 3 &&
            c->WidgetLoadPump() == 0) {
          if (c->m_loadDoneCount == 0) {
            DorvikDebug::Print(
                "ClientObject::MainLoop() instance 0x%08lx finished loading, final status = %d\n",
                Addr(c), c->m_loadStatus);
          }
          ++c->m_loadDoneCount;
          if (c->m_loadStatus < 0) {
            DorvikDebug::Print(
                "ClientObject::MainLoop() instance 0x%08lx load failed, marked for deletion = %c "
                "(should be Y)\n",
                Addr(c), c->m_deletePending ? 'Y' : 'n');
          }
        }

        const int32_t ahead = MillisUntil(pass_time, c->m_stepTime);
        if (c->m_stepTime != 0 && ahead > StepLead(c)) {
          DorvikDebug::PrintLevel(kDebugWarning,
                                  "ClientObject::MainLoop() instance 0x%08lx step time is %ld ms ahead, more than its "
                                  "frame interval %d: taken as due\n",
                                  Addr(c), static_cast<long>(ahead), c->m_frameInterval);
          c->m_stepTime = pass_time;
        }
        // An instance never stepped (step time 0) is due at the pass's time:
        // 0 itself, compared as a time, would lie ahead of a clock in the
        // upper half of its range (24.9 to 49.7 days after boot).
        uint32_t due_at = c->m_stepTime == 0 ? pass_time : c->m_stepTime;
        // A sound heard out before the next frame's time steps it then.
        if (c->m_soundWake && MillisUntil(due_at, c->m_soundWakeTime) < 0) due_at = c->m_soundWakeTime;
        // Only a pass that leaves a due instance waiting counts as a skip: an
        // instance waiting for its own time is not starved.
        const bool due = MillisUntil(pass_time, due_at) <= 0;
        if (due && ++c->m_skipCount % kForceAfterSkips == 0) {
          DorvikDebug::PrintLevel(
              kDebugWarning,
              "ClientObject::MainLoop() instance 0x%08lx has been skipped %d times, forcing "
              "processing\n",
              Addr(c), c->m_skipCount);
          chosen = c;
          earliest = due_at;
          have_earliest = true;
          if (!c->m_deletePending) break;
        } else if (!have_earliest || MillisUntil(earliest, due_at) < 0) {
          chosen = c;
          earliest = due_at;
          have_earliest = true;
        }

        if (c->IsMaster()) {
          if (master) {
            DorvikDebug::PrintLevel(kDebugError,
                                    "ClientObject::MainLoop() duplicate master instances %08lx and "
                                    "%08lx (startup=%08lx) !!!\n",
                                    Addr(master), Addr(c), Addr(startup_master));
          }
          master = c;
        }

        if (!c->m_deletePending) {
          c = c->m_next;
          continue;
        }
        if (c->IsMaster()) {
          DorvikDebug::PrintLevel(
              kDebugError, "ClientObject::MainLoop() trying to delete a MASTER INSTANCE %08lx !!!\n",
              Addr(c));
        }
        DorvikDebug::Print("ClientObject::MainLoop() - deleting instance %08lx (deferred delete)\n",
                           Addr(c));
        // Nothing of this pass may point at the instance once it is gone.
        if (chosen == c) chosen = nullptr;
        if (master == c) master = nullptr;
        if (startup_master == c) startup_master = nullptr;
        delete c;
        c = Instances();
        DorvikDebug::Print("ClientObject::MainLoop() - restarting with client %08lx%s\n", Addr(c),
                           !c ? "(NULL)" : c->IsMaster() ? " (master)" : "");
        deleted = true;
      }

      if (!master) {
        LogNoMaster(startup_master);
      } else {
        if (master != startup_master) {
          DorvikDebug::PrintLevel(kDebugError,
                                  "ClientObject::MainLoop() - master instance changed from "
                                  "original %08lx to %08lx !!!\n",
                                  Addr(startup_master), Addr(master));
          startup_master = master;
        }
        if (play_count % kPlayingCheckSteps == 0 && !CallEI_IsPlaying(master->m_mmobj)) {
          DorvikDebug::PrintLevel(
              kDebugError,
              "ClientObject::MainLoop(playCount=%ld) master instance %08lx is not playing!!!\n",
              play_count, Addr(master));
        }
      }

      if (deleted) {
        DorvikDebug::Print("ClientObject::MainLoop() - continuing with instance %08lx%s master %08lx\n",
                           Addr(c), c ? "" : " (deleted)", Addr(master));
        ProcessPendingSignals(&signal_services);
        if (s_loop.pass_hook_) s_loop.pass_hook_(++passes_seen);
        if (LoopEnds()) break;
        continue;
      }
    }

    uint32_t now = SI_GetRawTime();
    bool master_stepped = false;
    if (master) {
      if (s_loop.flush_to_disk_requests_) {
        s_loop.flush_to_disk_requests_ = 0;
        DorvikDebug::Print("ClientObject::%s() ignoring flush-to-disk request\n", "MainLoop");
      }
      if (s_loop.cache_flush_requests_) {
        s_loop.cache_flush_requests_ = 0;
        const int freed = master->FlushCache();
        DorvikDebug::Print("ClientObject::MainLoop() cache flushed, result = %d\n", freed);
      }
      const char* stats_file = nullptr;
      if (!first_pass && master->WriteCacheStats(true, &stats_file)) {
        DorvikDebug::Print("ClientObject::MainLoop() frame %d; cache stats written to %s\n",
                           s_loop.pass_counter_, stats_file ? stats_file : "");
      }
      if (master->m_stepTime == 0) {
        DorvikDebug::Print(
            "ClientObject::MainLoop() - masterInstance step time = %ld, frame interval = %d\n",
            static_cast<long>(master->m_stepTime), master->m_frameInterval);
        if (master->m_frameInterval == 0) master->m_frameInterval = kDefaultFrameInterval;
        master->m_stepTime = now + 1;
      }
      if (chosen && chosen != master && MillisUntil(earliest, master->m_stepTime) < 0) {
        if (now != previous) TimingTrace("MainLoopForceMaster", master->m_stepTime);
        if (MillisUntil(now, master->m_stepTime) > 0) {
          master->Step();
          master->m_stepTime += 1;
          master->m_skipCount = 0;
          master_stepped = true;
        }
      }
    }

    if (chosen) {
      now = SI_GetRawTime();
      if (MillisUntil(now, earliest) > 0) {
        FrameBuffer::DisplayShiftPump(pass_time);
        MemoryStateMonitor::Check();
        // The wait goes in slices; between them the signals' work is done,
        // so a slow movie's long wait holds up neither.
        while (GlobalSoundPump(earliest) && !LoopEnds()) {
          ProcessPendingSignals(&signal_services);
        }
        // A sound heard out during the wait (the device took its last
        // buffer meanwhile) steps its own instance first.
        uint32_t wake_at = 0;
        ClientObject* woken = FirstSoundWake(&wake_at);
        const uint32_t after = SI_GetRawTime();
        if (woken && woken != chosen && MillisUntil(after, wake_at) <= 0 && MillisUntil(after, earliest) > 0) {
          chosen = woken;
        }
      }
      chosen->Step();
      chosen->m_skipCount = 0;
      if (now != previous) TimingTrace("MainLoopInstance", static_cast<long>(Addr(chosen)));
      ++play_count;
      sensors->Pump();
      HeartBeat(now, "");
    } else if (master_stepped) {
      sensors->Pump();
      HeartBeat(now, "");
    } else {
      HeartBeat(now, " (no stepped instances)");
    }

    if (now != previous) TimingTrace("MainLoopTime", static_cast<long>(now));
    if (first_pass && master) {
      const char* stats_file = nullptr;
      master->WriteCacheStats(true, &stats_file);
      first_pass = false;
    }
    ++s_loop.pass_counter_;
    previous = now;
    // Children that ended or ran out of time are reaped.
    ChildCommand::PumpAll();
    ProcessPendingSignals(&signal_services);
    if (s_loop.pass_hook_) s_loop.pass_hook_(++passes_seen);
    if (LoopEnds()) break;
  }

  s_loop.in_main_loop_ = false;
  delete sensors;
  ReleaseWaitSet();
  // Commands nobody waits for get a moment to finish, then are ended.
  ChildCommand::EndDetached(kDetachedGraceMs);
  int count = 0;
  if (ClientObject* master = GetMaster()) {
    DorvikDebug::Print("ClientObject::MainLoop() - deleting master %08lx (with its dependents)\n",
                       Addr(master));
    delete master;
    count = 1;
  }
  if (Instances()) {
    DorvikDebug::Print("ClientObject::MainLoop() - deleting all client instances\n");
    while (ClientObject* head = Instances()) {
      const unsigned long gone = Addr(head);
      delete head;
      DorvikDebug::Print("ClientObject::MainLoop() - deleted %08lx\n", gone);
      ++count;
    }
  }
  DorvikDebug::Print("ClientObject::MainLoop() - %d instances deleted, returning %d\n", count,
                     static_cast<int>(play_count));
  return play_count;
}

bool ClientObject::LoopEnds() {
  if (!s_process.QuitRequested()) return false;
  // Any other quit (a movie's, the recording's end) comes from a step that
  // has finished its script.
  if (TerminationRequests() == 0) return true;
  ClientObject* unfinished = nullptr;
  for (ClientObject* c = Instances(); c && !unfinished; c = c->m_next)
    if (HasUnfinishedScript(c->GetPlatformPlayer())) unfinished = c;
  if (!unfinished) return true;
  if (TerminationGraceOver()) {
    if (s_loop.end_said_ == 2) return true;
    s_loop.end_said_ = 2;
    DorvikDebug::PrintLevel(kDebugWarning,
                            "ClientObject::MainLoop() - instance %08lx still has unfinished script %d ms after the "
                            "termination request: it is cut, and what it changed is not saved\n",
                            Addr(unfinished), kTerminationGraceMs);
    return true;
  }
  if (s_loop.end_said_ == 0) {
    s_loop.end_said_ = 1;
    DorvikDebug::PrintLevel(kDebugWarning,
                            "ClientObject::MainLoop() - termination waits for the unfinished script of instance "
                            "%08lx (at most %d ms)\n",
                            Addr(unfinished), kTerminationGraceMs);
  }
  return false;
}

void ClientObject::Step() {
  const uint32_t start = SI_GetRawTime();
  // A step for a sound heard out before the frame's time keeps that time.
  const bool early = m_soundWake && m_stepTime != 0 && MillisUntil(start, m_stepTime) > 0;
  m_soundWake = false;
  DoPlayAndUpdate();
  Pump();
  ++m_stepCount;
  if (!early) m_stepTime = start + static_cast<uint32_t>(m_frameInterval);
  s_loop.step_counter_ = s_loop.step_counter_ + 1;
}

void ClientObject::DoPlayAndUpdate() {
  if (m_settings && m_settings->asynchronousLoad && m_loadStatus <= 3) return;
  DrainTransformQueue();
  TellSharedFrame();
  const int status = CallEI_PlayAndUpdate(m_mmobj, 1);
  if (m_timing && !m_timing->AddSample() && IsMaster()) {
    FixRotation();
    DoUpdate(status);
    DorvikDebug::Print(
        "ClientObject::DoPlayAndUpdate() instance %08lx - recording ended, quitting\n", Addr(this));
    RequestExit(false);
    return;
  }
  FixRotation();
  DoUpdate(status);
}

void ClientObject::TellSharedFrame() {
  PlatformPlayer* player = GetPlatformPlayer();
  const ClientObject* master = IsMaster() ? nullptr : GetMaster();
  if (!master || master == this) {
    SetSharedFrame(player, 0, 0);
    return;
  }
  const uint32_t now = SI_GetRawTime();
  const int32_t interval = StepLead(master);
  // A master never stepped, or whose step time lies further ahead than its
  // interval (the clock jumped back), is due now, as the loop takes it.
  int32_t due_in = master->m_stepTime == 0 ? 0 : MillisUntil(now, master->m_stepTime);
  if (due_in > interval) due_in = 0;
  const int32_t master_interval = master->frameInterval() > 0 ? master->frameInterval() : kDefaultFrameInterval;
  SetSharedFrame(player, static_cast<uint32_t>(master_interval), due_in);
}

void ClientObject::DoUpdate(int status) {
  if (status >= 1 && status <= 31) ++s_loop.status_counts_[status];
  const uint16_t code = static_cast<uint16_t>(status & 15);
  const bool changed = s_loop.last_status_ != code;
  // The error codes: logged when they first appear after another status.
  struct Once {
    const char* line;
    const char* trace;
    bool with_id;
  };
  static const Once kOnce[16] = {
      {nullptr, nullptr, false},
      {nullptr, nullptr, false},
      {"ClientObject::DoUpdate(id=%d master=%c): got EI_FrameBufferNotUpdatedWithError\n",
       "EI_FBNUWE", true},
      {"ClientObject::DoUpdate(id=%d master=%c): got EI_FrameBufferUpdatedWithError\n", "EI_FBUWE",
       true},
      {"ClientObject::DoUpdate(): got EI_SystemError\n", "EI_SysInt", false},
      {nullptr, nullptr, false},
      {"ClientObject::DoUpdate(): got EI_SystemInterruptWithError\n", "EI_SysIntWE", false},
      {nullptr, nullptr, false},
      {nullptr, nullptr, false},
      {nullptr, nullptr, false},
      {"ClientObject::DoUpdate(): got EI_RenderingInterruptedByTimeoutWithError\n", "EI_RIBTWE",
       false},
      {nullptr, nullptr, false},
      {nullptr, nullptr, false},
      {nullptr, nullptr, false},
      {"ClientObject::DoUpdate(id=%d master %c): got "
       "EI_ActionScriptInterruptedByTimeoutWithError\n",
       "EI_ASIBTWE", true},
      {nullptr, nullptr, false},
  };
  switch (code) {
    case 0:
      break;
    case 1:
    case 3:
      if (code == 3 && changed) {
        DorvikDebug::PrintLevel(kDebugError, kOnce[3].line, m_id, MasterLetter(this));
        TimingTrace(kOnce[3].trace, 3);
      }
      {
        EI_Rect r = {0, 0, 0, 0};
        if (CallEI_GetUpdateRect(m_mmobj, &r)) {
          const ScreenRect all{r.xmin, r.xmax, r.ymin, r.ymax};
          // The rectangles the engine painted, when copying them one by one
          // saves much over their union.
          ScreenRect painted[DisplayObject::kMaxPieces];
          int count = CallEI_GetUpdateRectCount(m_mmobj);
          if (count > DisplayObject::kMaxPieces) count = 0;
          for (int i = 0; i < count; ++i) {
            EI_Rect p = {0, 0, 0, 0};
            if (!CallEI_GetUpdateRectAt(m_mmobj, i, &p)) {
              count = 0;
              break;
            }
            painted[i] = ScreenRect{p.xmin, p.xmax, p.ymin, p.ymax};
          }
          ScreenRect pieces[DisplayObject::kMaxPieces];
          const int n = DisplayObject::ChoosePieces(all, painted, count, pieces);
          UpdateDisplay(all, pieces, n);
        }
      }
      break;
    case 2:
    case 4:
    case 6:
    case 10:
    case 14:
      if (changed) {
        if (kOnce[code].with_id)
          DorvikDebug::PrintLevel(kDebugError, kOnce[code].line, m_id, MasterLetter(this));
        else
          DorvikDebug::PrintLevel(kDebugError, "%s", kOnce[code].line);
        TimingTrace(kOnce[code].trace, code);
      }
      break;
    case 8:
      // Time-outs can come every frame: logged on the 1st, 65th, ... one.
      if (changed && s_loop.status_counts_[8] % kStatusLogPeriod == 1) {
        DorvikDebug::PrintLevel(kDebugError,
                                "ClientObject::DoUpdate(): got EI_RenderingInterruptedByTimeout "
                                "{%dx}\n",
                                s_loop.status_counts_[8]);
        TimingTrace("EI_RIBT", 8);
      }
      break;
    case 12:
      if (changed && s_loop.status_counts_[12] % kStatusLogPeriod == 1) {
        DorvikDebug::PrintLevel(kDebugError,
                                "ClientObject::DoUpdate(id=%d master=%c): got "
                                "EI_ActionScriptInterruptedByTimeout {%dx}\n",
                                m_id, MasterLetter(this), s_loop.status_counts_[12]);
        TimingTrace("EI_ASIBT", 12);
      }
      break;
    default:
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::DoUpdate(): got unknown value %d\n",
                              code);
      break;
  }
  s_loop.last_status_ = code;
}

void ClientObject::UpdateDisplay(const ScreenRect& r, const ScreenRect* pieces, int count) {
  if (m_fullUpdatePending) {
    if (!m_fullUpdateReady) return;
    m_fullUpdatePending = false;
    m_fullUpdateReady = false;
  }
  // Mode 1 copies only what changed; after another mode the screen holds
  // something else, so the first update copies everything.
  auto own_mode = [this] {
    return m_screenMode == kScreenFull && m_lastScreenMode != kScreenFull
               ? static_cast<int>(DisplayObject::kModeFullScreen)
               : m_screenMode;
  };
  int mode;
  if (IsMaster()) {
    mode = own_mode();
  } else if (ClientObject* master = GetMaster()) {
    switch (master->m_screenMode) {
      case kScreenBlank:
        m_screenMode = kScreenFull;
        mode = own_mode();
        break;
      case kScreenFull:
        m_screenMode = kScreenBlank;
        mode = DisplayObject::kModeNothing;
        break;
      case 2:
      case kScreenHalfSize:
        m_screenMode = kScreenRing;
        mode = DisplayObject::kModeRing;
        break;
      case kScreenRing:
        m_screenMode = kScreenHalfSize;
        mode = DisplayObject::kModeHalfSize;
        break;
      case kScreenOverlay:
        m_screenMode = kScreenOverlay;
        mode = DisplayObject::kModeOverlay;
        break;
      default:
        mode = own_mode();
        break;
    }
  } else {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::DoUpdate() (line %d) no master instance\n",
                            kNoMasterLine);
    mode = own_mode();
  }
  if (m_display) {
    // The modes that copy the rectangle copy each piece; the others copy a
    // picture of their own once.
    const bool by_rect = mode == DisplayObject::kModeDirty || mode == DisplayObject::kModeOverlay ||
                         mode == DisplayObject::kModeCentre || mode == DisplayObject::kModeRing;
    if (by_rect && pieces && count > 0) {
      for (int i = 0; i < count; ++i) m_display->Update(pieces[i], mode);
    } else {
      m_display->Update(r, mode);
    }
  }
  m_lastScreenMode = m_screenMode;
}

void ClientObject::RequestFullUpdate(bool hold) {
  if (hold) {
    m_fullUpdatePending = true;
    m_fullUpdateReady = false;
    return;
  }
  if (!m_fullUpdatePending) return;
  m_fullUpdateReady = true;
  const int width = m_display ? m_display->width() : 0;
  const int height = m_display ? m_display->height() : 0;
  UpdateDisplay(ScreenRect{0, static_cast<int16_t>(width), 0, static_cast<int16_t>(height)});
}

int ClientObject::Pump() {
  SoundObject::Pump(0);
  GlobalSoundPump(0);
  if (!s_loop.in_main_loop_ || s_loop.link_pump_due_) {
    s_loop.link_pump_due_ = false;
    ZorbeqObject::Pump();
  }
  SocketObject::PumpAll();
  if (m_stream) m_stream->Pump();

  if (m_images) {
    m_images->ForEach([](ccmap<ImageObject>::Node& n) { n.mark = 0; });
    ZQ_Object* handle = m_mmobj;
    m_images->ForEach([handle](ccmap<ImageObject>::Node& n) {
      if (!n.value) return;
      const int state = n.value->GetState();
      if (state >= ImageObject::kSent && state <= ImageObject::kFailed)
        n.mark = 1;
      else if (state == ImageObject::kRecognised || state == ImageObject::kOpened)
        n.value->SendVorlaData(handle);
    });
    m_images->RemoveMarked();
  }
  PersistentDataPump();

  TouchscreenObject* touch = nullptr;
  if (IsMaster()) {
    TimingTrace("Pump(master)", 0);
    // In the other modes the slave has the touch screen.
    if (m_screenMode == kScreenFull || m_screenMode == kScreenRing || m_screenMode == kScreenOverlay)
      touch = m_touchscreen;
  } else {
    TimingTrace("Pump(slave)", 0);
    touch = m_touchscreen;
  }
  // Taps and keys in the order they came.
  PumpInputInOrder(touch, m_keyboard);
  if (m_download) m_download->Pump();
  if (m_mouseWheel) m_mouseWheel->Pump();
  DoTimeCheck();
  return DeliverDeferredEvents();
}

void ClientObject::WakeForSoundIn(int32_t ms) {
  const uint32_t at = SI_GetRawTime() + static_cast<uint32_t>(ms > 1 ? ms : 1);
  if (!m_soundWake || MillisUntil(m_soundWakeTime, at) < 0) m_soundWakeTime = at;
  m_soundWake = true;
}

ClientObject* ClientObject::FirstSoundWake(uint32_t* at) {
  ClientObject* first = nullptr;
  for (ClientObject* c = Instances(); c; c = c->m_next) {
    if (!c->m_soundWake || (first && MillisUntil(*at, c->m_soundWakeTime) >= 0)) continue;
    first = c;
    *at = c->m_soundWakeTime;
  }
  return first;
}

void DorvikPortInterface::WakeForSound(ZQ_Object* handle, int32_t in_ms) {
  if (ClientObject* c = ClientObject::ForPlayer(handle)) c->WakeForSoundIn(in_ms);
}

bool ClientObject::GlobalSoundPump(uint32_t until) {
  if (until == 0) return false;
  const uint32_t clock = SI_GetRawTime();
  if (MillisUntil(clock, until) <= 0) return false;
  uint32_t wait = until - clock;
  const HostOptions& o = Options();
  // No wait is longer than MaxPumpDelay at once: a longer one is the first
  // slice of it, and the caller waits again for the rest.
  const uint32_t slice = o.maxPumpDelay > 0 ? static_cast<uint32_t>(o.maxPumpDelay) : kDefaultFrameInterval;
  if (wait > slice) {
    TimingTrace("globalsoundpump slice", static_cast<long>(wait));
    wait = slice;
  } else {
    TimingTrace("globalsoundpump", static_cast<long>(wait));
  }
  sleep_ms(wait);
  // A clock that stood still or ran back through the slice cannot bring the
  // moment: the wait ends, and the step with it. A sound heard out ends it
  // too.
  const uint32_t after = SI_GetRawTime();
  uint32_t wake_at = 0;
  if (FirstSoundWake(&wake_at) && MillisUntil(after, wake_at) <= 0) return false;
  return MillisUntil(clock, after) > 0 && MillisUntil(after, until) > 0;
}

namespace {

// The parts the wait covers, each with its own entries in the poll set.
enum WaitPart {
  kWaitTouch,
  kWaitInput,
  kWaitMedia,
  kWaitNetwork,
  kWaitCurl,
  kWaitSound,
  kWaitChildren,
  kWaitSocketRoom,
  kWaitParts
};
constexpr int kFirstWaitSetSize = 64;
constexpr int kMaxCurlWakesPerMs = 64;

// The poll set's entries, kept from wait to wait; they grow when a wait
// needs more, so every descriptor fits whatever its number.
pollfd g_first_wait_fds[kFirstWaitSetSize];
pollfd* g_wait_fds = g_first_wait_fds;
int g_wait_capacity = kFirstWaitSetSize;

void ReleaseWaitSet() {
  if (g_wait_fds != g_first_wait_fds) DV_FREE(g_wait_fds);
  g_wait_fds = g_first_wait_fds;
  g_wait_capacity = kFirstWaitSetSize;
}

struct WaitSet {
  pollfd* fds = nullptr;
  int capacity = 0;
  int count = 0;
  int first[kWaitParts] = {};
  int end[kWaitParts] = {};

  // Room for at least `wanted` entries (the set is gathered again after);
  // false when there is no more.
  static bool Reserve(int wanted) {
    if (wanted <= g_wait_capacity) return true;
    int grown = g_wait_capacity * 2;
    while (grown < wanted) grown *= 2;
    void* p = DV_MALLOC(sizeof(pollfd) * static_cast<size_t>(grown));
    if (!p) return false;
    if (g_wait_fds != g_first_wait_fds) DV_FREE(g_wait_fds);
    g_wait_fds = static_cast<pollfd*>(p);
    g_wait_capacity = grown;
    return true;
  }
  void Reset() {
    fds = g_wait_fds;
    capacity = g_wait_capacity;
    count = 0;
  }
  // The parts may have had more than there was room for.
  bool Full() const { return count >= capacity; }
  int room() const { return capacity - count; }
  void Begin(int part) { first[part] = end[part] = count; }
  void Add(int part, int fd, short events) {
    if (fd >= 0 && count < capacity) fds[count++] = pollfd{fd, events, 0};
    end[part] = count;
  }
  void Close(int part) { end[part] = count; }
  // The part's entries reported something.
  bool Woke(int part, short mask) const {
    for (int i = first[part]; i < end[part]; ++i)
      if (fds[i].revents & mask) return true;
    return false;
  }
};

// Lookups, connects, requests and transfers move on with what arrived. The
// engine's streams, downloads and sockets take it at the next step, in the
// order the step gives them.
void NetworkWake() {
  HTTPObject::GlobalPump();
}

// Milliseconds until the network's next timer (the transfer library's, the
// name lookups' retries and time-outs, the plain transfers' stall time),
// -1 when none is set.
int32_t NetworkMillisToDue(uint32_t now) {
  const int32_t each[] = {HTTPCurlObject::MillisToDue(now), SocketObject::LookupMillisToDue(),
                          HTTPSocketObject::LookupMillisToDue(), HTTPSocketObject::StallMillisToDue(now)};
  int32_t due = -1;
  for (const int32_t one : each)
    if (one >= 0 && (due < 0 || one < due)) due = one;
  return due;
}

// The network's timers that are due run.
void NetworkTimersWake() {
  SocketObject::PollLookups();
  NetworkWake();
}

}  // namespace

int ClientObject::sleep_ms(uint32_t ms) {
  if (ms == 0) return 0;
  if (s_loop.sleep_hook_) s_loop.sleep_hook_(ms);
  const uint32_t start = SI_GetRawTime();
  const uint32_t target = start + ms;
  TimingTrace("sleep_ms", static_cast<long>(ms));

  ClientObject* master = GetMaster();
  // The touch screen stays in the wait; keys, the wheel, the media daemon,
  // the network and the sound leave it once they were served, so that a
  // descriptor that stays ready (a device at its end, a daemon gone) cannot
  // spin it: what comes after that first wake is read at the step.
  bool touch = master && master->touchscreen();
  bool input = true;
  bool media = true;
  bool network = true;
  bool sound = true;
  int result = 0;
  uint32_t clock = start;
  // The transfers' descriptors and the network's timers stay in the wait:
  // each wake hands what is ready or due to its owner, which reads it, so
  // they cannot spin it. Many wakes for them within one millisecond mean a
  // descriptor left ready or a time kept at now: they leave this wait.
  bool curl = true;
  int curl_wakes = 0;
  uint32_t curl_wake_ms = start;
  auto note_curl_wake = [&](uint32_t now) {
    if (now != curl_wake_ms) {
      curl_wake_ms = now;
      curl_wakes = 0;
    }
    if (++curl_wakes > kMaxCurlWakesPerMs && curl) {
      DorvikDebug::PrintLevel(kDebugWarning,
                              "ClientObject::sleep_ms(%u) the transfers keep waking the wait, left to the step\n", ms);
      curl = false;
    }
  };
  for (;;) {
    const int32_t left = MillisUntil(clock, target);
    if (left <= 0) break;
    // A termination request (its signal woke the poll) ends the wait: the
    // pass ends and the loop with it. While the end waits for script, the
    // wait ends at the latest when the end is due.
    if (LoopEnds()) break;
    // The network's next due time bounds the wait, so that time-outs,
    // retries and paced transfers act when they are due.
    int32_t timeout = left;
    // A sound heard out ends the wait: its instance is stepped then.
    uint32_t wake_at = 0;
    if (FirstSoundWake(&wake_at)) {
      const int32_t until_wake = MillisUntil(clock, wake_at);
      if (until_wake <= 0) break;
      if (until_wake < timeout) timeout = until_wake;
    }
    const int grace = s_process.QuitRequested() ? TerminationGraceLeftMs() : -1;
    if (grace >= 0 && grace < timeout) timeout = grace;
    const int32_t curl_due = curl ? NetworkMillisToDue(clock) : -1;
    if (curl_due >= 0 && curl_due < timeout) timeout = curl_due;
    WaitSet set;
    for (;;) {
      set.Reset();
      set.Begin(kWaitTouch);
      if (touch) set.Add(kWaitTouch, TouchscreenObject::Descriptor(), POLLIN);
      set.Begin(kWaitInput);
      if (input) {
        set.count += KeyboardObject::AddWaitDescriptors(set.fds + set.count, set.room());
        set.Close(kWaitInput);
        set.Add(kWaitInput, MouseWheelObject::Descriptor(), POLLIN);
      }
      set.Begin(kWaitMedia);
      if (media) set.Add(kWaitMedia, ZorbeqObject::Descriptor(), POLLIN);
      set.Begin(kWaitNetwork);
      if (network) {
        set.count += SocketObject::AddWaitDescriptors(set.fds + set.count, set.room());
        set.count += HTTPSocketObject::AddWaitDescriptors(set.fds + set.count, set.room());
        set.Close(kWaitNetwork);
      }
      set.Begin(kWaitCurl);
      if (curl) {
        set.count += HTTPCurlObject::AddWaitDescriptors(set.fds + set.count, set.room());
        set.Close(kWaitCurl);
      }
      set.Begin(kWaitSound);
      if (sound) set.Add(kWaitSound, SoundObject::WaitDescriptor(), POLLOUT);
      set.Begin(kWaitChildren);
      set.count += ChildCommand::AddWaitDescriptors(set.fds + set.count, set.room());
      set.Close(kWaitChildren);
      set.Begin(kWaitSocketRoom);
      set.count += SocketObject::AddWriteWaitDescriptors(set.fds + set.count, set.room());
      set.Close(kWaitSocketRoom);
      // A full set may have left some out: gathered again with more room.
      if (!set.Full() || !WaitSet::Reserve(set.capacity * 2)) break;
    }
    const int ready = poll(set.fds, static_cast<nfds_t>(set.count), timeout);
    // The clock is read once per wake-up.
    const uint32_t now = SI_GetRawTime();
    if (MillisUntil(start, now) < 0) {
      DorvikDebug::PrintLevel(kDebugWarning,
                              "ClientObject::%s(%u) time counter wraparound occurred (was "
                              "waiting for %lu, cur time %lu)\n",
                              "sleep_ms", ms, static_cast<unsigned long>(target),
                              static_cast<unsigned long>(now));
      result = 1;
      break;
    }
    if (ready > 0) {
      const bool touched = set.Woke(kWaitTouch, POLLIN | POLLERR | POLLHUP | POLLNVAL);
      const bool typed = set.Woke(kWaitInput, POLLIN | POLLERR | POLLHUP | POLLNVAL);
      // Keys and mouse go to the instance that has the input, as in its
      // step, in the order they came with the taps.
      if (touched || typed) {
        PumpInputInOrder(touched ? master->touchscreen() : nullptr,
                         typed && master ? master->keyboard() : nullptr);
      }
      // A device that went away reads as always ready.
      if (touched && set.Woke(kWaitTouch, POLLERR | POLLHUP | POLLNVAL)) touch = false;
      if (typed) {
        // The wheel's movement waits in its ring for its step.
        MouseWheelObject::GlobalPump();
        input = false;
      }
      if (set.Woke(kWaitMedia, POLLIN | POLLERR | POLLHUP)) {
        ZorbeqObject::Pump();
        media = false;
      }
      bool network_woke = false;
      if (set.Woke(kWaitNetwork, POLLIN | POLLOUT | POLLERR | POLLHUP)) {
        network = false;
        network_woke = true;
      }
      const bool timers_due = curl_due >= 0 && MillisUntil(now, clock + static_cast<uint32_t>(curl_due)) <= 0;
      if (set.Woke(kWaitCurl, POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL) || timers_due) {
        network_woke = true;
        note_curl_wake(now);
      }
      if (timers_due) {
        NetworkTimersWake();
      } else if (network_woke) {
        NetworkWake();
      }
      if (set.Woke(kWaitSound, POLLOUT | POLLERR | POLLHUP)) {
        sound = false;
        SoundObject::Pump(0);
      }
      // A child's output is read to its end, which leaves the set.
      if (set.Woke(kWaitChildren, POLLIN | POLLERR | POLLHUP)) ChildCommand::PumpAll();
      // What waits to be sent goes as far as the socket takes it; a socket
      // it fills again waits for room once more.
      if (set.Woke(kWaitSocketRoom, POLLOUT | POLLERR | POLLHUP)) SocketObject::PumpWrites();
      // An instance may have gone with what was served.
      master = GetMaster();
      if (!master || !master->touchscreen()) touch = false;
    } else if (ready == 0 && curl_due >= 0 && curl_due < left) {
      // The network's time came before the step's.
      note_curl_wake(now);
      NetworkTimersWake();
    } else if (ready == 0 && now == clock) {
      // The whole wait passed and the clock did not move: it is stuck.
      if (master) {
        DorvikDebug::PrintLevel(kDebugError,
                                "ClientObject::%s(%u) clock stood still for the whole wait, "
                                "aborting... (was waiting for %lu to reach %lu)\n",
                                "sleep_ms", ms, static_cast<unsigned long>(now),
                                static_cast<unsigned long>(target));
      } else {
        DorvikDebug::PrintLevel(kDebugError, "ClientObject::sleep_ms(%u) - failed to get master\n",
                                ms);
      }
      break;
    }
    clock = now;
  }
  TimingTrace("post_pump", static_cast<long>(target));
  return result;
}
