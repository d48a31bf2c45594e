// SI_Object: the port's side of the system interface. The engine reaches the
// port through the root record Root() hands out, which the player instance
// passes to EI_CreatePlayer and the engine copies at creation. The class has
// no instances: its members are the plain functions the tables point at.
//
// Every function takes the player handle first. Those that work for an
// instance find it by the handle; a failed lookup logs
// "ForPlayer(%08lx) failed at %s:%d" and gives the function's failure value.
//
// The tables filled here are the core (memory and frame pacing), debug,
// frame-buffer, key-input, error, text and file tables. The persistent-data,
// URL-stream, sound, system, client, image and socket tables stay absent
// (null) in the root until their functions are built; the engine then treats
// every slot of them as not provided. The device-font table is absent for
// good: the player has no device fonts.
#ifndef DORVIK_SI_OBJECT_H_
#define DORVIK_SI_OBJECT_H_

#include <cstddef>
#include <cstdint>

#include "player/host/system_interface.h"

class ClientObject;

class SI_Object {
 public:
  // The constant root record: version 1, the size that reaches past the 26
  // table pointers (112 with 32-bit pointers), no extension.
  static const SI_Interface* Root();

  // The name of an engine error code, taken modulo 12 (code 13 reads as
  // code 1's name); never null.
  static const char* ErrorName(int32_t code);
  // The WidgetLoadStatus soft event an error posts to the movies: value
  // "asfatalerror" or "aserror", the code as its comment. Returns buffer.
  static const char* ErrorEventText(char* buffer, size_t size, bool fatal, int32_t code);
  enum { kErrorEventMax = 96 };

  // ---- Core (table 0) ----
  // A run of `blocks` 32 KB blocks from the player's AS heap, or null.
  static void* SI_AllocMemory(ZQ_Object* handle, uint16_t blocks);
  static void SI_FreeMemory(ZQ_Object* handle, void* address);
  // Free bytes of the player's AS heap; -1 when it has none and none can
  // be made.
  static int32_t SI_GetFreeMemory(ZQ_Object* handle);
  // The root movie's frame interval: the instance paces its frames by it.
  static void SI_SetFrameInterval(ZQ_Object* handle, int32_t milliseconds);

  // ---- Debug (table 1) ----
  static void SI_DebugTrace(ZQ_Object* handle, const char* text, int32_t number);

  // ---- Frame buffer (table 2) ----
  // The device frame buffer is never lent to the engine (it draws into the
  // display buffer the instance hands it): always null.
  static uint8_t* SI_GetLockedFrameBuffer(ZQ_Object* handle);
  static void SI_UnlockFrameBuffer(ZQ_Object* handle);

  // ---- Persistent data and shared memory (table 3) ----
  // The store's requests are queued on the master instance and performed by
  // its pump; 1 queued, else 0. A write keeps a copy of the data; a read
  // fills the engine's buffer later.
  static int32_t SI_SetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                      const void* data, uint32_t size, int32_t id);
  static int32_t SI_GetPersistentDataSize(ZQ_Object* handle, const EI_Text* movie,
                                          const EI_Text* item, int32_t id);
  static int32_t SI_GetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                      void* buffer, uint32_t size, int32_t id);
  // The largest item, 4096 bytes; always 1.
  static int32_t SI_GetMaxPersistentStorage(ZQ_Object* handle, const EI_Text* movie,
                                            uint32_t* size);
  static void SI_CancelSharedObjectRequest(ZQ_Object* handle, int32_t id);
  // LocalConnection's block of that size, shared by every player of every
  // process of the program; null when none could be had.
  static void* SI_GetSharedMemory(ZQ_Object* handle, uint32_t size);
  static void SI_FreeSharedMemory(ZQ_Object* handle, void* address);

  // ---- Key input (table 5) ----
  // Starts capturing keyboard text for an input field; the text reaches the
  // engine later through EI_EndKeyInput.
  static void SI_GetKeyInput(ZQ_Object* handle, const EI_Text* field, const EI_Text* second,
                             int32_t max_length, uint16_t flags);

  // ---- Errors (table 7) ----
  // Codes 1 to 4 are fatal: they end the slave instance when it reported
  // them, otherwise the program. Every other code posts an error status.
  static void SI_NotifyError(ZQ_Object* handle, int32_t code);

  // ---- Text (table 14) ----
  // 1 when the converted text was handed to the setter, else 0.
  static int32_t SI_ConvertCStringToUTF16String(ZQ_Object* handle, const char* text,
                                                HostTextSetter* setter);
  static int32_t SI_ConvertUTF16StringToCString(ZQ_Object* handle, const uint16_t* text,
                                                HostTextSetter* setter);

  // ---- Files (table 17) ----
  // Files are C streams, always opened for reading; absolute paths are taken
  // under the device root.
  static int32_t SI_OpenFile(ZQ_Object* handle, const char* path, int32_t mode, void** file);
  static void SI_CloseFile(ZQ_Object* handle, void* file);
  static int32_t SI_ReadFile(ZQ_Object* handle, void* file, void* buffer, uint32_t count);
  static int32_t SI_GetFileSize(ZQ_Object* handle, void* file);
  static int32_t SI_SeekFile(ZQ_Object* handle, void* file, int32_t offset, int32_t origin);

 private:
  SI_Object() = delete;

  // The instance of the handle; null after the lookup-failure line naming
  // the caller's file and line.
  static ClientObject* InstanceFor(ZQ_Object* handle, const char* file, int line);
  // Hands a C string to the engine's text setter (its 8-bit operation); 1
  // when the setter took it.
  static int32_t SetCodePageResult(HostTextSetter* setter, const char* text);
};

#endif  // DORVIK_SI_OBJECT_H_
