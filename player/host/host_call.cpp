/*
 * Turns a table and slot number into one of the host functions copied into the player's handle,
 * and calls it. HostSlot does the lookup, and a null from it is how the call-outs that use it
 * learn that the host lacks a function. Most calls then travel as a closure through
 * InvokeHostCall, while the memory calls and the image decode call the host directly. The
 * device-font calls work against the player's font cache: a font is created at the host on a cache
 * miss and released there with its last reference.
 */
#include "player/host/host_call.h"

#include "player/display/pixel_surface.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/text/device_font_cache.h"

SI_Function HostSlot(ZQ_Object* handle, int table, int slot) {
  if (!handle) return nullptr;
  if (table == kSiExtension) {
    return handle->extension && slot >= 0 && slot < 3 ? handle->extension->slots[slot] : nullptr;
  }
  // A copy is only as long as its own entry in kSiTableSlots, so the slot is checked against that
  // entry and not against a common maximum. Table 17 has 5 slots: slot 4 is read, slot 5 answers
  // null instead of reading past the copy.
  if (table < 0 || table >= kSiTableCount || slot < 0 || slot >= kSiTableSlots[table]) {
    return nullptr;
  }
  const SI_Function* copy = handle->tables[table];
  return copy ? copy[slot] : nullptr;
}

void InvokeHostCall(CorePlayer* player, HostCall* call) {
  if (!call->has_function()) return;
  call->Invoke(HandleOf(player));
}

void TimedInvokeHostCall(CorePlayer* player, HostCall* call) {
  if (!call->has_function()) return;
  player->TimedHostCall([&] { call->Invoke(HandleOf(player)); });
}

UnlockedFrameBufferScope::UnlockedFrameBufferScope(CorePlayer* player)
    : surface_(player ? player->render_view().surface() : nullptr) {
  // Only a screen surface that holds the host's buffer has anything to let
  // go; the surface itself checks that.
  if (surface_) surface_->UnlockHostBuffer();
}

UnlockedFrameBufferScope::~UnlockedFrameBufferScope() {
  // Works on the surface remembered at construction, not on the player's current one, so that
  // surface has to outlive the scope.
  if (surface_) surface_->RelockHostBuffer();
}

// ---- Host memory ----

void* CallSI_AllocMemory(HostContext* context, uint16_t units) {
  ZQ_Object* handle = context ? context->handle() : nullptr;
  SI_Function slot = HostSlot(handle, kSiCore, 2);
  if (!slot) return nullptr;
  return reinterpret_cast<SI_AllocMemory_Fn>(slot)(handle, units);
}

void CallSI_FreeMemory(HostContext* context, void* block) {
  ZQ_Object* handle = context ? context->handle() : nullptr;
  // Goes through the function kept in the handle instead of HostSlot, because
  // ShutdownHostInterface drops the tables while blocks may still have to go back to the host.
  if (handle && handle->release) handle->release(handle, block);
}

// ---- Device fonts ----

int32_t CallSI_CreateDeviceFont(CorePlayer* player, const DeviceFontDescriptor* font,
                                DeviceFontRecord** record) {
  if (record) *record = nullptr;
  PlatformPlayer* platform = PlayerOf(HandleOf(player));
  if (!platform || !font) return 0;
  if (DeviceFontRecord* cached = platform->device_fonts().Find(*font)) {
    // The host is not asked again, so each hit needs its own CallSI_ReleaseDeviceFont before the
    // host's font can go.
    ++cached->references;
    if (record) *record = cached;
    return 1;
  }
  SI_Function slot = HostSlot(platform->handle(), kSiDeviceFont, 1);
  if (!slot) return 0;
  uintptr_t host_font = 0;
  HostCallOf<int32_t, const DeviceFontDescriptor*, uintptr_t*> call(slot, 0, font, &host_font);
  {
    UnlockedFrameBufferScope scope(platform);
    InvokeHostCall(platform, &call);
  }
  if (call.result() == 0) return 0;
  DeviceFontRecord* added =
      platform->device_fonts().Add(platform->HeapAllocator(), *font, host_font);
  if (!added) {
    // Nobody could hold the font: the host has it back at once.
    SI_Function release = HostSlot(platform->handle(), kSiDeviceFont, 4);
    if (release) {
      HostCallOf<int32_t, uintptr_t> back(release, 0, host_font);
      UnlockedFrameBufferScope scope(platform);
      InvokeHostCall(platform, &back);
    }
    return 0;
  }
  if (record) *record = added;
  return call.result();
}

int32_t CallSI_ReleaseDeviceFont(CorePlayer* player, DeviceFontRecord* record) {
  PlatformPlayer* platform = PlayerOf(HandleOf(player));
  if (!platform || !record) return 1;
  // Read before the reference is dropped, since the record may be gone once the last one is
  // released.
  const uintptr_t host_font = record->host_font;
  if (platform->device_fonts().Release(platform->HeapAllocator(), record) != 1) return 1;
  SI_Function slot = HostSlot(platform->handle(), kSiDeviceFont, 4);
  if (!slot) return 0;
  HostCallOf<int32_t, uintptr_t> call(slot, 0, host_font);
  UnlockedFrameBufferScope scope(platform);
  InvokeHostCall(platform, &call);
  return call.result();
}

int32_t CallSI_SelectDeviceFont(CorePlayer* player, DeviceFontRecord* record, int32_t size) {
  ZQ_Object* handle = HandleOf(player);
  SI_Function slot = HostSlot(handle, kSiDeviceFont, 10);
  if (!slot) return 0;
  // A null record is passed on as font 0, so the host still gets the call.
  HostCallOf<int32_t, uintptr_t, int32_t> call(slot, 0, record ? record->host_font : 0, size);
  UnlockedFrameBufferScope scope(player);
  InvokeHostCall(player, &call);
  return call.result();
}

// ---- Images ----

int16_t CallSI_DecodeImageSync(CorePlayer* player, int32_t image, void* argument) {
  ZQ_Object* handle = HandleOf(player);
  PlatformPlayer* platform = PlayerOf(handle);
  SI_Function slot = HostSlot(handle, kSiImage, 2);
  if (!slot || !platform) return -1;
  // The flag has to cover just the host's run: set before the call and cleared before the result
  // is returned.
  platform->entry().set_synchronous_decode(true);
  const int16_t result =
      static_cast<int16_t>(reinterpret_cast<SI_DecodeImageSync_Fn>(slot)(handle, image, argument));
  platform->entry().set_synchronous_decode(false);
  return result;
}
