// The port's answers to the engine: log, script trace, clock, and the
// values of the options the engine reads.
#include "dorvik/system_interface/port_services.h"

#include <cstdint>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/process/si_time.h"
#include "dorvik/process/signals.h"

void DorvikPortInterface::Install() {
  static DorvikPortInterface port;
  InstallPortInterface(&port);
}

uint32_t DorvikPortInterface::GetRawTime() { return SI_GetRawTime(); }

void DorvikPortInterface::VLog(uint32_t level, const char* format, va_list args) {
  DorvikDebug::VPrintLevel(level, format, args);
}

void DorvikPortInterface::VPrint(const char* format, va_list args) {
  DorvikDebug::VPrint(format, args);
}

void DorvikPortInterface::ScriptTrace(const char* text) { DorvikDebug::ScriptTrace(text); }

bool DorvikPortInterface::LogEnabled(uint32_t level) { return DorvikDebug::Shows(level); }

bool DorvikPortInterface::TerminationOverdue() { return TerminationGraceOver(); }

int32_t DorvikPortInterface::AutoCollectLowMemoryK() {
  return ClientObject::Options().autoGCLowMemK;
}

int32_t DorvikPortInterface::AutoCollectLowMemoryDivisor() {
  return ClientObject::Options().autoGCLowMemDivisor;
}

// A test setting of the process, not an option of the device.
bool DorvikPortInterface::CollectorStress() { return CollectorStressFromEnvironment(); }

int32_t DorvikPortInterface::MaxFramesPerStep() {
  return ClientObject::Options().maxVideoFramesToProcess;
}

int32_t DorvikPortInterface::MaxLoadsPerDomain() {
  return ClientObject::Options().maxLoadsPerDomain;
}

namespace {

// Kilobytes of an option as bytes, within what a load can count.
int32_t OptionBytes(int kilobytes) {
  constexpr int kMostK = INT32_MAX / 1024;
  return (kilobytes > kMostK ? kMostK : kilobytes) * 1024;
}

}  // namespace

// The option's bound, else a share of the heap the instance's engine grows
// in (the AS heap of its player; the default heap's share before it has one).
int32_t DorvikPortInterface::LoadSizeLimit(ZQ_Object* handle) {
  const int option = ClientObject::Options().maxLoadSizeK;
  if (option > 0) return OptionBytes(option);
  for (MemoryObject* heap = MemoryObject::ASHeaps(); heap; heap = heap->next()) {
    if (heap->player() != handle) continue;
    const size_t share = heap->TotalBytes() / kLoadSizeHeapDivisor;
    if (share >= 1024) return share > INT32_MAX ? INT32_MAX : static_cast<int32_t>(share);
    break;
  }
  return kDefaultLoadSizeLimit;
}

int32_t DorvikPortInterface::QueueLimit(PortQueue which) {
  const HostOptions& o = ClientObject::Options();
  switch (which) {
    case kQueueSocketUnsentBytes: return OptionBytes(o.maxSocketSendK);
    case kQueueLoadsPerMovie: return o.maxQueuedLoads;
    case kQueueLocalMessagesPerMovie: return o.maxLocalConnectionMessages;
    case kQueueLocalBytesPerMovie: return OptionBytes(o.maxLocalConnectionK);
    default: return DefaultQueueLimit(which);
  }
}

// HeapReserveK, when it leaves the movies some of the instance's heap;
// 0 (the engine's default) when unset or out of range, which is logged.
int32_t DorvikPortInterface::HeapReserve(ZQ_Object* handle) {
  const int option = ClientObject::Options().heapReserveK;
  if (option == 0) return 0;
  size_t heap_bytes = 0;
  for (MemoryObject* heap = MemoryObject::ASHeaps(); heap; heap = heap->next()) {
    if (heap->player() != handle) continue;
    heap_bytes = heap->TotalBytes();
    break;
  }
  // No heap yet: the engine asks again when it grows.
  if (heap_bytes == 0) return 0;
  const int64_t bytes = int64_t{option} * 1024;
  if (option < 0 || bytes >= static_cast<int64_t>(heap_bytes)) {
    // Asked at every growth of the heap: said once.
    static bool said = false;
    if (said) return 0;
    said = true;
    DorvikDebug::PrintLevel(kDebugError,
                            "HeapReserveK=%d is out of range (1 to %zu): the default is kept\n", option,
                            heap_bytes / 1024 - 1);
    return 0;
  }
  return static_cast<int32_t>(bytes);
}

int32_t DorvikPortInterface::PolicyFileSizeLimit() {
  const int option = ClientObject::Options().maxPolicyFileSizeK;
  return option > 0 ? OptionBytes(option) : kDefaultPolicyFileSizeLimit;
}
