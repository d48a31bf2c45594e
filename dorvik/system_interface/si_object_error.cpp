// The engine's error notification: fatal errors end the slave instance that
// made them, or the program; the others reach the movies as a load status.
#include <cstdio>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/si_object.h"

namespace {

// Every code the engine reports, by its number. A code outside the table is
// named by its number modulo 12 and marked out of range.
const char* const kErrorNames[16] = {
    "EI_NoError",
    "EI_OutOfMemoryError",
    "EI_StackLimitReachedError",
    "EI_CorruptSWFDataError",
    "EI_ActionScriptStuckError",
    "EI_InvalidKeyError",
    "EI_BadImageDataError",
    "EI_BadSoundDataError",
    "EI_RootMovieUnloadedError",
    "EI_ImageDecodeMemoryError",
    "EI_CorruptSVGDataError",
    "EI_NetworkMemoryError",
    "EI_DisplayBufferError",
    "EI_NoSuchFrameError",
    "EI_StreamAllocationError",
    "EI_ActionScript3Error",
};
constexpr int32_t kNamedCodes = 16;

// Out of memory, stack limit, corrupt movie, stuck script.
constexpr int32_t kFirstFatal = 1;
constexpr int32_t kLastFatal = 4;
const char* const kFatalLabels[kLastFatal] = {
    "SI_NotifyErrorOOM",
    "SI_NotifyErrorStack",
    "SI_NotifyErrorCorruptSwf",
    "SI_NotifyErrorStuck",
};

}  // namespace

const char* SI_Object::ErrorName(int32_t code) {
  if (code >= 0 && code < kNamedCodes) return kErrorNames[code];
  // A negative code must not index before the table.
  int index = static_cast<int>(code % 12);
  if (index < 0) index += 12;
  return kErrorNames[index];
}

const char* SI_Object::ErrorEventText(char* buffer, size_t size, bool fatal, int32_t code) {
  if (!buffer || size == 0) return buffer;
  snprintf(buffer, size, "<event type=\"WidgetLoadStatus\" value=\"%s\" comment=\"%d\"/>",
           fatal ? "asfatalerror" : "aserror", static_cast<int>(code));
  return buffer;
}

void SI_Object::SI_NotifyError(ZQ_Object* handle, int32_t code) {
  ClientObject* instance = ClientObject::ForPlayer(handle);
  ClientObject* slave = ClientObject::GetSlave();
  const bool fatal = code >= kFirstFatal && code <= kLastFatal;
  const char* name = ErrorName(code);

  if (fatal && (!slave || instance != slave)) {
    DorvikDebug::PrintLevel(kDebugError,
                            "SI_NotifyError: FATAL ERROR - Terminating player on error %d (%s), "
                            "faulting instance %d is not slave instance\n",
                            static_cast<int>(code), name, instance ? instance->id() : -1);
    ClientObject::TimingTrace("SI_NotifyErrorFatal", code);
    ClientObject::RequestExit(false);
    return;
  }

  // Codes the engine does not define are named by the table's wrap and
  // marked.
  DorvikDebug::PrintLevel(kDebugError, "SI_NotifyError(0x%lx): %sError %d (%s)%s\n",
                          reinterpret_cast<unsigned long>(handle), "", static_cast<int>(code), name,
                          code >= kNamedCodes || code < 0 ? " (OUT OF RANGE)" : "");
  char event[kErrorEventMax];
  if (fatal) {
    ClientObject::TimingTrace(kFatalLabels[code - kFirstFatal], code);
    DorvikDebug::Print("SI_NotifyError: terminating slave instance %d\n", slave->id());
    ClientObject::process().SetGlobalLoadStatus(ClientObject::kLoadFatalError);
    ClientObject::ProcessSoftEvents(ErrorEventText(event, sizeof event, true, code));
    slave->setDeletePending(true);
    return;
  }
  ClientObject::ProcessSoftEvents(ErrorEventText(event, sizeof event, false, code));
  ClientObject::TimingTrace("SI_NotifyErrorNonfatal", code);
}
