// The engine's way out to its host: one call-out per host function
// (CallSI_ and the host function's name), each of which finds the slot in
// the player's copied tables, yields its fixed neutral result when the host
// left the slot empty, and otherwise calls the host with the player's
// handle first.
//
// Most call-outs package the call as a HostCall closure that the player
// runs (InvokeHostCall), so that a call can be timed or bracketed: timed
// calls move the frame and script start times on by the call's duration,
// and calls that may draw let a held host frame buffer go around the call
// (UnlockedFrameBufferScope). The call-outs of the host's memory functions
// take the engine context, since they serve the pool before and after the
// player exists.
#ifndef PLAYER_HOST_HOST_CALL_H_
#define PLAYER_HOST_HOST_CALL_H_

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "player/core/core_player.h"
#include "player/host/host_records.h"
#include "player/host/system_interface.h"
#include "player/script/engine_context.h"

class HostContext;
class PixelSurface;
struct DeviceFontRecord;

// A host call waiting to be made: the host function and, in the concrete
// closures, its result (first set to the neutral one) and arguments.
class HostCall {
 public:
  // Calls the host function with the handle and the stored arguments.
  virtual void Invoke(ZQ_Object* handle) = 0;
  bool has_function() const { return function_ != nullptr; }

 protected:
  explicit HostCall(SI_Function function) : function_(function) {}
  ~HostCall() = default;
  SI_Function function_;
};

template <typename Result, typename... Args>
class HostCallOf final : public HostCall {
 public:
  using Function = Result (*)(ZQ_Object*, Args...);
  HostCallOf(SI_Function function, Result neutral, Args... args)
      : HostCall(function), result_(neutral), args_(args...) {}
  void Invoke(ZQ_Object* handle) override {
    Function function = reinterpret_cast<Function>(function_);
    result_ = std::apply([&](Args... a) { return function(handle, a...); }, args_);
  }
  Result result() const { return result_; }

 private:
  Result result_;
  std::tuple<Args...> args_;
};

template <typename... Args>
class HostCallOf<void, Args...> final : public HostCall {
 public:
  using Function = void (*)(ZQ_Object*, Args...);
  explicit HostCallOf(SI_Function function, Args... args) : HostCall(function), args_(args...) {}
  void Invoke(ZQ_Object* handle) override {
    Function function = reinterpret_cast<Function>(function_);
    std::apply([&](Args... a) { function(handle, a...); }, args_);
  }

 private:
  std::tuple<Args...> args_;
};

// The handle of a player's engine context; null for a player without a
// host.
inline ZQ_Object* HandleOf(CorePlayer* player) {
  EngineContext* context = player ? player->GetEngineContext() : nullptr;
  return context ? context->host_handle() : nullptr;
}

// The copied slot of a host table (kSiExtension: the extension record);
// null when absent.
SI_Function HostSlot(ZQ_Object* handle, int table, int slot);

// Runs the closure: nothing when its host function is null.
void InvokeHostCall(CorePlayer* player, HostCall* call);
// The same, with the call's duration taken off the frame's and the
// script's time.
void TimedInvokeHostCall(CorePlayer* player, HostCall* call);

// While the player holds the host's frame buffer for a screen surface, it
// is let go for the scope and taken back afterwards (a moved buffer
// re-points the surface and the raster context).
class UnlockedFrameBufferScope {
 public:
  explicit UnlockedFrameBufferScope(CorePlayer* player);
  ~UnlockedFrameBufferScope();
  UnlockedFrameBufferScope(const UnlockedFrameBufferScope&) = delete;
  UnlockedFrameBufferScope& operator=(const UnlockedFrameBufferScope&) = delete;

 private:
  PixelSurface* surface_;
};

// ---- The call-outs ----

template <typename Result>
constexpr Result NeutralResult(long value) {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return static_cast<Result>(value);
  }
}

template <typename Function, int kTable, int kSlot, int kKind, long kNeutral>
struct SiCallOut;

template <typename Result, typename... Args, int kTable, int kSlot, int kKind, long kNeutral>
struct SiCallOut<Result (*)(ZQ_Object*, Args...), kTable, kSlot, kKind, kNeutral> {
  static Result Call(CorePlayer* player, Args... args) {
    ZQ_Object* handle = HandleOf(player);
    SI_Function function = HostSlot(handle, kTable, kSlot);
    if (!function) return NeutralResult<Result>(kNeutral);
    if constexpr ((kKind & kUnlocked) != 0) {
      UnlockedFrameBufferScope scope(player);
      return Run(player, handle, function, args...);
    } else {
      return Run(player, handle, function, args...);
    }
  }

 private:
  static Result Run(CorePlayer* player, ZQ_Object* handle, SI_Function function, Args... args) {
    if constexpr ((kKind & kDirect) != 0) {
      return reinterpret_cast<Result (*)(ZQ_Object*, Args...)>(function)(handle, args...);
    } else if constexpr (std::is_void_v<Result>) {
      HostCallOf<void, Args...> call(function, args...);
      Dispatch(player, &call);
    } else {
      HostCallOf<Result, Args...> call(function, NeutralResult<Result>(kNeutral), args...);
      Dispatch(player, &call);
      return call.result();
    }
  }
  static void Dispatch(CorePlayer* player, HostCall* call) {
    if constexpr ((kKind & kTimed) != 0) {
      TimedInvokeHostCall(player, call);
    } else {
      InvokeHostCall(player, call);
    }
  }
};

// CallSI_GetBatteryLevel(player) and so on, one per host function of the
// list.
#define DV_SI_CALL_OUT(table, slot, name, result, neutral, kind, params) \
  inline constexpr auto CallSI_##name =                                  \
      &SiCallOut<SI_##name##_Fn, table, slot, kind, neutral>::Call;
SI_FUNCTIONS(DV_SI_CALL_OUT)
#undef DV_SI_CALL_OUT

// The call-outs that do more than the common form.

// count 32 KB units for the pool or the block heap; null when refused,
// when the host has no SI_AllocMemory, or before the copy.
void* CallSI_AllocMemory(HostContext* context, uint16_t units);
// Through the kept release function.
void CallSI_FreeMemory(HostContext* context, void* block);
// Looks the font up in the player's device-font cache first (a hit adds a
// reference and answers 1); otherwise asks the host and, on success, keeps
// the host's font in a new cache record. *record receives the record, null
// when there is none.
int32_t CallSI_CreateDeviceFont(CorePlayer* player, const DeviceFontDescriptor* font,
                                DeviceFontRecord** record);
// Drops one reference; the host releases its font only when it was the
// last one. 1 for a null record and while references remain.
int32_t CallSI_ReleaseDeviceFont(CorePlayer* player, DeviceFontRecord* record);
// Selects the host font the record holds.
int32_t CallSI_SelectDeviceFont(CorePlayer* player, DeviceFontRecord* record, int32_t size);
// A synchronous host image decode: -1 without the image table or its slot;
// while it runs, EI_GetImageBuffer bypasses the entry guard.
int16_t CallSI_DecodeImageSync(CorePlayer* player, int32_t image, void* argument);

#endif  // PLAYER_HOST_HOST_CALL_H_
