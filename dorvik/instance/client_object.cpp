// The options the player instances read, the entry points of the
// process-wide state (process_state.h), and the
// small operations of one instance: the request maps and the accessors the
// device natives use.
#include "dorvik/instance/client_object.h"

#include <cstdint>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/image_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/process/si_time.h"

namespace {

// Only the pointer is kept and nothing here deletes it, so the options object must outlive its
// use. While it is null, Options() falls back to the defaults.
const HostOptions* g_options = nullptr;
// Made on first need and kept for the process: the values before main
// read any option.
HostOptions* g_default_options = nullptr;

}  // namespace

ProcessState ClientObject::s_process;

void ClientObject::RequestExit(bool restart) { s_process.RequestExit(restart); }

// The last beat is set 14000 units of the raw clock into the past, not to the present, so an age
// measured right after the reset is already about 14000.
void ClientObject::ResetHeartBeat() { s_process.SetLastHeartBeat(SI_GetRawTime() - 14000u); }

void ClientObject::SetHostOptions(const HostOptions* options) {
  g_options = options;
  // The mask is derived from the options, so it is dropped with them; the next ExceptionMask()
  // call supplies the new exceptions text.
  s_process.ForgetExceptionMask();
}

uint32_t ClientObject::ExceptionMask() {
  return s_process.ExceptionMask(Options().privilegedCallExceptions);
}

const HostOptions& ClientObject::Options() {
  // Options set by the host win. The defaults are made only when none were set, so the call always
  // has an object to refer to.
  if (g_options) return *g_options;
  if (!g_default_options) g_default_options = new HostOptions;
  return *g_default_options;
}

void ClientObject::DropDefaultOptions() {
  // References from Options() to the defaults are dead after this. The pointer is cleared so that
  // a later Options() call makes a fresh set and a second drop does nothing.
  delete g_default_options;
  g_default_options = nullptr;
}

bool ClientObject::OverlayIsFullscreen() { return Options().clientFB == Options().masterFB; }

// ---- Request maps ----

int ClientObject::AddImage(uint32_t id, ImageObject* image) {
  if (!m_images) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::AddImage(%lu) failed, m_images does not exist!\n",
                            static_cast<unsigned long>(id));
    return -1;
  }
  ImageObject* old = m_images->Find(id);
  // This test must come before the removal: in an owning map Remove would destroy the very image
  // about to be stored. The answers are 0 for already there, 1 for stored and -1 for failure;
  // after a failed insert the old image is gone and the new one is not in the map.
  if (old == image) return 0;
  // Never overwritten in place: the old image goes first.
  if (old) m_images->Remove(id);
  return m_images->Insert(id, image) ? 1 : -1;
}

ImageObject* ClientObject::FindImage(uint32_t id) const {
  return m_images ? m_images->Find(id) : nullptr;
}

void ClientObject::RemoveImage(uint32_t id) {
  // If the map owns its images this destroys the image, and pointers obtained from FindImage for
  // that id go stale.
  if (m_images) m_images->Remove(id);
}

// ---- Accessors ----

void ClientObject::ClearMouseMapping() { SetMouseMapping(0, 0, 0, 0); }

int ClientObject::GetCrossDomainSecurity() const {
  return m_settings && m_settings->allowCrossdomain ? 1 : 0;
}

void ClientObject::SetCrossDomainSecurity(int flag) {
  if (m_settings) m_settings->allowCrossdomain = flag != 0;
}

int ClientObject::CanChangeCrossDomain() const {
  // Without settings, or with the flag unset, the answer is 1; only with the flag set does the
  // process-wide value decide.
  return m_settings && m_settings->crossDomainChangeFlag ? s_process.CrossDomainValue() : 1;
}

void ClientObject::SetCacheMinutes(int minutes) {
  if (!m_cache) return;
  // Minutes beyond what seconds can hold keep the longest lifetime.
  const int64_t seconds = int64_t{minutes} * 60;
  // The product is formed in 64 bits so the comparison is exact: 35791394 minutes give 2147483640
  // and pass, 35791395 give 2147483700 and are cut to 2147483647.
  m_cache->SetDefaultLifetime(seconds > INT32_MAX ? INT32_MAX : static_cast<int>(seconds));
}
int ClientObject::ExpireCache(const char* prefix) {
  return m_cache ? m_cache->ExpireAll(prefix, false) : 0;
}
int ClientObject::FlushCache() { return ExpireCache(nullptr); }

void ClientObject::FreeHeapBlock(void* p) {
  // The block must come from this instance's heap, since that is where it is returned.
  if (p && heap()) heap()->Free(p);
}

void InstanceEvents::SetStatusEventName(const char* name) {
  DorvikMem* heap = owner_.heap();
  if (!heap) return;
  // The old name is released before the copy is made, so name must not point into the stored
  // string. A null name just clears it.
  if (status_event_name_) heap->Free(status_event_name_);
  status_event_name_ = name ? heap->Strdup(name) : nullptr;
}

void InstanceEvents::SetRedirectEventName(const char* name) {
  DorvikMem* heap = owner_.heap();
  if (!heap) return;
  // The same order and precondition hold as for the status event name.
  if (redirect_event_name_) heap->Free(redirect_event_name_);
  redirect_event_name_ = name ? heap->Strdup(name) : nullptr;
}

void* ClientObject::GetImageContext() const { return m_mmobj ? m_mmobj->context : nullptr; }

void ClientObject::SetCurrentFrameInterval(int ms) {
  if (ms != m_frameInterval) {
    DorvikDebug::Print(
        "ClientObject::SetCurrentFrameInterval(%d) changing from %dms for instance 0x%08lx\n", ms,
        m_frameInterval, Addr(this));
  }
  m_frameInterval = ms;
}

int ClientObject::CancelDataRequest(long id) {
  DorvikDebug::Print("ClientObject::CancelDataRequest(0x%08lx)\n", static_cast<unsigned long>(id));
  return 1;
}

int ClientObject::RegisterForEvent(const EI_Text* name) {
  if (!name) {
    // The engine's registration for every event the host sends.
    DorvikDebug::Print("ClientObject::RegisterForEvent() unregistering all events\n");
    m_events.Listen(nullptr);
    return 1;
  }
  // This is a temporary C string, released with DV_FREE below; it may be null, which the log line
  // and Listen each handle.
  char* text = CStringFromEI_Text(name);
  DorvikDebug::Print("ClientObject::RegisterForEvent(zqobj=%08lx) registering event '%s'\n",
                     Addr(m_mmobj), text ? text : "");
  // A name that could not be read is taken as every event: nothing a movie
  // listens for goes unoffered.
  m_events.Listen(text ? text : nullptr);
  if (text) DV_FREE(text);
  return 1;
}

int ClientObject::UnregisterForEvent(const EI_Text* name) {
  char* text = name ? CStringFromEI_Text(name) : nullptr;
  // An unreadable name ends here with 0 and removes nothing, unlike registration, where it stands
  // for every event.
  if (!text) return 0;
  DorvikDebug::Print("ClientObject::UnregisterForEvent(zqobj=%08lx) unregistering event '%s'\n",
                     Addr(m_mmobj), text);
  m_events.Unlisten(text);
  DV_FREE(text);
  return 1;
}

void ClientObject::Pause() {
  DorvikDebug::Print("ClientObject::Pause(this=0x%08lx id=%d) previous pause state = %d\n",
                     Addr(this), m_id, m_paused);
  // The flag is set, not counted, so one Resume() undoes any number of pauses.
  m_paused = 1;
  CallEI_Pause(m_mmobj);
}

void ClientObject::Resume() {
  DorvikDebug::Print("ClientObject::Resume(this=0x%08lx id=%d) previous pause state = %d\n",
                     Addr(this), m_id, m_paused);
  m_paused = 0;
  CallEI_Resume(m_mmobj);
}

// ---- DeviceClient ----

void ClientObject::InvalidateRect(const ScreenRect& r, int force) {
  // EI_Rect takes both x bounds before the y bounds: x 10 to 50 and y 20 to 80 become {10, 50, 20,
  // 80}.
  EI_Rect rect = {r.xmin, r.xmax, r.ymin, r.ymax};
  CallEI_InvalidateRect(m_mmobj, &rect, force);
}
