// The port's root record and its tables. Each table is as long as the slots
// the engine copies of it (kSiTableSlots), so a copy never reads past one;
// slots the port leaves empty are null. The slots are function addresses
// converted at run time, so the record is made on first use: an instance
// made during static initialisation still finds it whole.
#include "dorvik/si_object.h"

namespace {

SI_Interface MakeRoot() {
  // Core: slot 4 (transparent-rectangle notice) stays empty; the port always
  // repaints what the engine reports dirty.
  static const SI_Function kCoreFunctions[5] = {
      SiSlot(&SI_Object::SI_FreeMemory),
      SiSlot(&SI_Object::SI_GetFreeMemory),
      SiSlot(&SI_Object::SI_AllocMemory),
      SiSlot(&SI_Object::SI_SetFrameInterval),
      nullptr,
  };

  static const SI_Function kDebugFunctions[1] = {
      SiSlot(&SI_Object::SI_DebugTrace),
  };

  static const SI_Function kFrameBufferFunctions[16] = {
      SiSlot(&SI_Object::SI_GetLockedFrameBuffer),
      SiSlot(&SI_Object::SI_UnlockFrameBuffer),
  };

  static const SI_Function kPersistentDataFunctions[7] = {
      SiSlot(&SI_Object::SI_SetPersistentData),
      SiSlot(&SI_Object::SI_GetPersistentDataSize),
      SiSlot(&SI_Object::SI_GetPersistentData),
      SiSlot(&SI_Object::SI_GetMaxPersistentStorage),
      SiSlot(&SI_Object::SI_CancelSharedObjectRequest),
      SiSlot(&SI_Object::SI_GetSharedMemory),
      SiSlot(&SI_Object::SI_FreeSharedMemory),
  };

  static const SI_Function kKeyInputFunctions[1] = {
      SiSlot(&SI_Object::SI_GetKeyInput),
  };

  static const SI_Function kErrorFunctions[1] = {
      SiSlot(&SI_Object::SI_NotifyError),
  };

  static const SI_Function kTextFunctions[2] = {
      SiSlot(&SI_Object::SI_ConvertCStringToUTF16String),
      SiSlot(&SI_Object::SI_ConvertUTF16StringToCString),
  };

  static const SI_Function kFileFunctions[5] = {
      SiSlot(&SI_Object::SI_OpenFile),   SiSlot(&SI_Object::SI_CloseFile),
      SiSlot(&SI_Object::SI_ReadFile),   SiSlot(&SI_Object::SI_GetFileSize),
      SiSlot(&SI_Object::SI_SeekFile),
  };

  static_assert(sizeof kCoreFunctions / sizeof(SI_Function) == kSiTableSlots[kSiCore], "core");
  static_assert(sizeof kDebugFunctions / sizeof(SI_Function) == kSiTableSlots[kSiDebug], "debug");
  static_assert(sizeof kFrameBufferFunctions / sizeof(SI_Function) == kSiTableSlots[kSiFrameBuffer],
                "frame buffer");
  static_assert(sizeof kPersistentDataFunctions / sizeof(SI_Function) ==
                    kSiTableSlots[kSiPersistentData],
                "persistent data");
  static_assert(sizeof kKeyInputFunctions / sizeof(SI_Function) == kSiTableSlots[kSiKeyInput],
                "key input");
  static_assert(sizeof kErrorFunctions / sizeof(SI_Function) == kSiTableSlots[kSiError], "error");
  static_assert(sizeof kTextFunctions / sizeof(SI_Function) == kSiTableSlots[kSiText], "text");
  static_assert(sizeof kFileFunctions / sizeof(SI_Function) == kSiTableSlots[kSiFile], "file");

  SI_Interface root{};
  root.version = 1;
  // Without the extension: the port has no extended host functions.
  root.size = kSiRootMinimumSize;
  root.reserved = 0;
  root.tables[kSiCore] = kCoreFunctions;
  root.tables[kSiDebug] = kDebugFunctions;
  root.tables[kSiFrameBuffer] = kFrameBufferFunctions;
  root.tables[kSiPersistentData] = kPersistentDataFunctions;
  root.tables[kSiKeyInput] = kKeyInputFunctions;
  root.tables[kSiError] = kErrorFunctions;
  root.tables[kSiText] = kTextFunctions;
  root.tables[kSiFile] = kFileFunctions;
  // Absent: the device-font table for good (the engine then draws no
  // device text); the URL-stream, sound, system, client, image and socket
  // tables until their functions are built.
  return root;
}

}  // namespace

const SI_Interface* SI_Object::Root() {
  static const SI_Interface root = MakeRoot();
  return &root;
}
