// Core, debug and frame-buffer functions of the system interface: the
// engine's pool grows from the player's AS heap, the root movie's frame rate
// paces the instance, debug traces go to the log, and the device frame
// buffer is never lent out.
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/system_interface/si_object.h"

void* SI_Object::SI_AllocMemory(ZQ_Object* handle, uint16_t blocks) {
  MemoryObject* heap = MemoryObject::ForPlayer(handle);
  return heap ? heap->Alloc(blocks) : nullptr;
}

void SI_Object::SI_FreeMemory(ZQ_Object* handle, void* address) {
  MemoryObject* heap = MemoryObject::ForPlayer(handle);
  if (heap) heap->Free(address);
}

int32_t SI_Object::SI_GetFreeMemory(ZQ_Object* handle) {
  MemoryObject* heap = MemoryObject::ForPlayer(handle);
  return heap ? static_cast<int32_t>(heap->FreeBytes()) : -1;
}

void SI_Object::SI_SetFrameInterval(ZQ_Object* handle, int32_t milliseconds) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  if (instance) instance->SetCurrentFrameInterval(milliseconds);
}

ClientObject* SI_Object::InstanceFor(ZQ_Object* handle, const char* file, int line) {
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    // The file's own name: the build's folders say nothing to a reader.
    const char* slash = file ? strrchr(file, '/') : nullptr;
    DorvikDebug::Print("ForPlayer(%08lx) failed at %s:%d\n", reinterpret_cast<unsigned long>(handle),
                       slash ? slash + 1 : file ? file : "", line);
  }
  return instance;
}

void SI_Object::SI_DebugTrace(ZQ_Object* /*handle*/, const char* text, int32_t number) {
  DorvikDebug::Print("DBGTRACE: %s %d\n", text ? text : "", static_cast<int>(number));
}

uint8_t* SI_Object::SI_GetLockedFrameBuffer(ZQ_Object* /*handle*/) {
  DorvikDebug::Print("SI_GetLockedFrameBuffer(): locking\n");
  return nullptr;
}

void SI_Object::SI_UnlockFrameBuffer(ZQ_Object* /*handle*/) {
  DorvikDebug::Print("SI_UnlockFrameBuffer(): unlocking\n");
}
