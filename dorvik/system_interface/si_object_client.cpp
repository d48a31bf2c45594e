// Client functions of the system interface (the fscommand2 hand-overs,
// event registration, data requests, downloads) and the device's own
// fscommand2 queries, which set a movie variable.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/net/download_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/host/player_controls.h"

namespace {

// Heap limits are counted in blocks of this size, so a limit of 64 blocks is reported as 64 *
// 32768 = 2097152 bytes.
constexpr int32_t kBlockBytes = 32 * 1024;
constexpr int kDispatchMaxBattery = 240;

}  // namespace

// Shared body of the entry points that only log their texts. Each caller passes its own __LINE__,
// so a failed lookup is logged at the entry point that was called, not here. Without an instance
// the result is -1; otherwise it is whatever DumpArgv returns.
int32_t SI_Object::LogTexts(ZQ_Object* handle, int32_t count, const EI_Text* texts, int line) {
  if (!InstanceFor(handle, __FILE__, line)) return -1;
  // A negative count must become 0 before the cast: -1 would otherwise turn into 4294967295 texts.
  return DumpArgv(count > 0 ? static_cast<unsigned>(count) : 0u, texts);
}

// Same contract for an array of pointers to texts. The FSCommand2 entry points land here, while
// SI_SendDataRequest passes a plain array and takes the other overload.
int32_t SI_Object::LogTexts(ZQ_Object* handle, int32_t count, const EI_Text* const* texts,
                            int line) {
  if (!InstanceFor(handle, __FILE__, line)) return -1;
  return DumpArgv(count > 0 ? static_cast<unsigned>(count) : 0u, texts);
}

int32_t SI_Object::SI_FSCommand2Get(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                    HostTextSetter* /*setter*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_FSCommand2Set(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                    const InputEventContext* /*context*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_FSCommand2GetVars(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                        HostTextSetter* /*setter*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_FSCommand2SetVars(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                        const InputEventContext* /*context*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_FSCommand2Send(ZQ_Object* handle, int32_t count, EI_Text* const* texts,
                                     const InputEventContext* /*context*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_RegisterForEvent(ZQ_Object* handle, const EI_Text* event) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  // InstanceFor has already logged a failed lookup, so only the -1 is left to report.
  return instance ? instance->RegisterForEvent(event) : -1;
}

int32_t SI_Object::SI_UnregisterForEvent(ZQ_Object* handle, const EI_Text* event) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  return instance ? instance->UnregisterForEvent(event) : -1;
}

int32_t SI_Object::SI_SendDataRequest(ZQ_Object* handle, int32_t count, const EI_Text* texts,
                                      DataRequestHandle* /*request*/) {
  return LogTexts(handle, count, texts, __LINE__);
}

int32_t SI_Object::SI_CancelDataRequest(ZQ_Object* handle, DataRequestHandle* request) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  // The request is identified by its address as a number; it is not dereferenced here.
  return instance ? instance->CancelDataRequest(static_cast<long>(Addr(request))) : -1;
}

int32_t SI_Object::SI_Download(ZQ_Object* handle, const SI_URLStreamOpen* request,
                               int32_t download, const char* destination,
                               const InputEventContext* /*context*/) {
  return DownloadObject::HostDownload(handle, request, download, destination);
}

int32_t SI_Object::SI_CancelDownload(ZQ_Object* handle, int32_t download,
                                     const InputEventContext* /*context*/) {
  // This looks up the player's download object, not its client instance, so InstanceFor and its
  // log line cannot serve here.
  if (!DownloadObject::ForPlayer(handle)) {
    DorvikDebug::Print("ForPlayer(%08lx) failed at %s:%d\n", Addr(handle), "si_object_client.cpp",
                       __LINE__);
    return -1;
  }
  // Only the low 16 bits of the download number are kept, without sign: 65537 becomes 1 and -1
  // becomes 65535.
  return DownloadObject::HostCancelDownload(handle, static_cast<int32_t>(static_cast<uint16_t>(download)));
}

// Answers one device query by name, ignoring case. The answer goes as text into the movie
// variable, if one is named, and the return value is a separate status: 0 for gc and the memory
// queries, 1 for getdevice, the value itself for battery, power source and volume. Missing objects
// and unknown commands give -1 and leave the variable untouched.
int16_t SI_Object::SI_FSCommand2Dispatch(ZQ_Object* handle, const char* command,
                                         const char* variable) {
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    DorvikDebug::Print("SI_Object::SI_FSCommand2Dispatch(0x%08lx) failed to get client object\n",
                       Addr(handle));
    return -1;
  }
  // The heap is required before the command is looked at, so even queries that never use it return
  // -1 without one.
  MemoryObject* heap = instance->memory().asHeap();
  if (!heap) {
    DorvikDebug::Print("SI_Object::SI_FSCommand2Dispatch(0x%08lx) failed to get memory object\n",
                       Addr(handle));
    return -1;
  }
  // strcasecmp must not be given null. After this a null command matches no name and ends at the
  // unknown-command log.
  if (!command) command = "";
  // Room for any 64-bit long: at most 20 characters with the sign, plus the terminator.
  char number[32];
  auto set = [&](long value) {
    snprintf(number, sizeof number, "%ld", value);
    // A null variable drops the text, but the command still runs and returns its status.
    if (variable) instance->SetVariable(variable, number);
  };
  if (strcasecmp(command, "gc") == 0) {
    PlatformPlayer* player = instance->GetPlatformPlayer();
    if (!player) {
      DorvikDebug::Print("SI_Object::%s(%08lx) failed gc, no PlatformPlayer!\n",
                         "SI_FSCommand2Dispatch", Addr(handle));
      return -1;
    }
    set(DemandCollection(player) ? 1 : 0);
    return 0;
  }
  if (strcasecmp(command, "gettotalplayermemory") == 0) {
    set(static_cast<long>(heap->limit()) * kBlockBytes);
    return 0;
  }
  if (strcasecmp(command, "getfreeplayermemory") == 0) {
    set(static_cast<long>(heap->FreeBytes()));
    return 0;
  }
  if (strcasecmp(command, "getdeviceid") == 0) {
    char id[kDispatchIDBytes];
    // Cleared first, so SetVariable gets a terminated string even if DeviceID writes nothing. The
    // variable is set whatever DeviceID returns.
    memset(id, 0, sizeof id);
    const int32_t result = DeviceID(id, sizeof id);
    if (variable) instance->SetVariable(variable, id);
    return static_cast<int16_t>(result);
  }
  if (strcasecmp(command, "getbatterylevel") == 0) {
    // Read once, so the variable and the return value cannot disagree.
    const int16_t level = SI_GetBatteryLevel(handle);
    set(level);
    return level;
  }
  if (strcasecmp(command, "getmaxbatterylevel") == 0) {
    set(kDispatchMaxBattery);
    return kDispatchMaxBattery;
  }
  if (strcasecmp(command, "getpowersource") == 0) {
    const int16_t source = SI_GetPowerSource(handle);
    set(source);
    return source;
  }
  if (strcasecmp(command, "getvolumelevel") == 0) {
    const int16_t volume = SI_GetVolumeLevel(handle);
    set(volume);
    return volume;
  }
  if (strcasecmp(command, "getdevice") == 0) {
    if (variable) instance->SetVariable(variable, "Dorvik");
    return 1;
  }
  DorvikDebug::Print("SI_Object::SI_FSCommand2Dispatch(%s,%s) unknown command\n", command,
                     variable ? variable : "(null)");
  return -1;
}
