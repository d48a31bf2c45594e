// The port's root record and its tables. Each table is as long as the slots
// the engine copies of it (kSiTableSlots), so a copy never reads past one;
// slots the port leaves empty are null. The slots are function addresses
// converted at run time, so the record is made on first use: an instance
// made during static initialisation still finds it whole.
#include "dorvik/system_interface/si_object.h"

namespace {

// A slot of the port's function of that name, which must have the type the
// engine calls it by.
#define DV_SLOT(name) SiSlot(static_cast<SI_##name##_Fn>(&SI_Object::SI_##name))

SI_Interface MakeRoot() {
  // Core: slot 4 (transparent-rectangle notice) stays empty; the port always
  // repaints what the engine reports dirty.
  static const SI_Function kCoreFunctions[5] = {
      DV_SLOT(FreeMemory),
      DV_SLOT(GetFreeMemory),
      DV_SLOT(AllocMemory),
      DV_SLOT(SetFrameInterval),
      nullptr,
  };

  static const SI_Function kDebugFunctions[1] = {
      DV_SLOT(DebugTrace),
  };

  static const SI_Function kFrameBufferFunctions[16] = {
      DV_SLOT(GetLockedFrameBuffer),
      DV_SLOT(UnlockFrameBuffer),
  };

  static const SI_Function kPersistentDataFunctions[7] = {
      DV_SLOT(SetPersistentData),
      DV_SLOT(GetPersistentDataSize),
      DV_SLOT(GetPersistentData),
      DV_SLOT(GetMaxPersistentStorage),
      DV_SLOT(CancelSharedObjectRequest),
      DV_SLOT(GetSharedMemory),
      DV_SLOT(FreeSharedMemory),
  };

  // URL streams: slots 0 (getURL into a window), 4, 5 (seeking) and 6 stay
  // empty.
  static const SI_Function kURLStreamFunctions[7] = {
      nullptr,
      DV_SLOT(OpenURLStream),
      DV_SLOT(LoadURLStreamBuffer),
      DV_SLOT(CancelURLStream),
      nullptr,
      nullptr,
      nullptr,
  };

  static const SI_Function kSoundFunctions[14] = {
      DV_SLOT(CacheSound),
      DV_SLOT(CreateSoundDecompressor),
      DV_SLOT(CloseStreamSoundDevice),
      DV_SLOT(DecompressSound),
      DV_SLOT(DestroySoundDecompressor),
      DV_SLOT(FreeCachedSound),
      DV_SLOT(OpenStreamSoundDevice),
      DV_SLOT(PlaySound),
      DV_SLOT(PlayCachedSound),
      DV_SLOT(PlayStreamSoundBuffer),
      DV_SLOT(ResetSoundDecompressor),
      DV_SLOT(StopSound),
      DV_SLOT(PauseSound),
      DV_SLOT(ResumeSound),
  };

  // Images: slot 2 (synchronous decoding) stays empty.
  static const SI_Function kImageFunctions[3] = {
      DV_SLOT(GetImageInfo),
      DV_SLOT(CancelImageRequest),
      nullptr,
  };

  static const SI_Function kSocketFunctions[3] = {
      DV_SLOT(OpenSocket),
      DV_SLOT(CloseSocket),
      DV_SLOT(SendSocket),
  };

  static const SI_Function kKeyInputFunctions[1] = {
      DV_SLOT(GetKeyInput),
  };

  static const SI_Function kErrorFunctions[1] = {
      DV_SLOT(NotifyError),
  };

  // System: slot 30 stays empty.
  static const SI_Function kSystemFunctions[31] = {
      DV_SLOT(ConvertUTCToLocalTime),
      DV_SLOT(ConvertLocalToUTCTime),
      DV_SLOT(FSCommand),
      DV_SLOT(FormatDate),
      DV_SLOT(FormatTime),
      DV_SLOT(GetBatteryLevel),
      DV_SLOT(GetDevice),
      DV_SLOT(GetDeviceCapabilities),
      DV_SLOT(GetDeviceID),
      DV_SLOT(GetLanguage),
      DV_SLOT(GetMaxBatteryLevel),
      DV_SLOT(GetMaxVolumeLevel),
      DV_SLOT(GetPlatform),
      DV_SLOT(GetPowerSource),
      DV_SLOT(GetCurrentTime),
      DV_SLOT(GetVolumeLevel),
      DV_SLOT(Launch),
      DV_SLOT(Quit),
      DV_SLOT(ResetSoftKeys),
      DV_SLOT(GetSoftKeyCount),
      DV_SLOT(GetSoftKeyLocation),
      DV_SLOT(SetFullScreen),
      DV_SLOT(SetSoftKeys),
      DV_SLOT(StartVibrate),
      DV_SLOT(StopVibrate),
      DV_SLOT(ExtendBacklightDuration),
      DV_SLOT(GetScreenInfo),
      DV_SLOT(GetNetworkStatus),
      DV_SLOT(GetNetworkName),
      DV_SLOT(GetCallerInfo),
      nullptr,
  };

  // Client: slot 11 (data requests of values) stays empty.
  static const SI_Function kClientFunctions[13] = {
      DV_SLOT(FSCommand2Get),
      DV_SLOT(FSCommand2Set),
      DV_SLOT(FSCommand2GetVars),
      DV_SLOT(FSCommand2SetVars),
      DV_SLOT(FSCommand2Send),
      DV_SLOT(RegisterForEvent),
      DV_SLOT(SendDataRequest),
      DV_SLOT(CancelDataRequest),
      DV_SLOT(Download),
      DV_SLOT(CancelDownload),
      DV_SLOT(ReadPersistentBlock),
      nullptr,
      DV_SLOT(UnregisterForEvent),
  };

  static const SI_Function kTextFunctions[2] = {
      DV_SLOT(ConvertCStringToUTF16String),
      DV_SLOT(ConvertUTF16StringToCString),
  };

  static const SI_Function kFileFunctions[5] = {
      DV_SLOT(OpenFile),   DV_SLOT(CloseFile),
      DV_SLOT(ReadFile),   DV_SLOT(GetFileSize),
      DV_SLOT(SeekFile),
  };

  static_assert(sizeof kCoreFunctions / sizeof(SI_Function) == kSiTableSlots[kSiCore], "core");
  static_assert(sizeof kDebugFunctions / sizeof(SI_Function) == kSiTableSlots[kSiDebug], "debug");
  static_assert(sizeof kFrameBufferFunctions / sizeof(SI_Function) == kSiTableSlots[kSiFrameBuffer],
                "frame buffer");
  static_assert(sizeof kPersistentDataFunctions / sizeof(SI_Function) ==
                    kSiTableSlots[kSiPersistentData],
                "persistent data");
  static_assert(sizeof kURLStreamFunctions / sizeof(SI_Function) == kSiTableSlots[kSiURLStream],
                "URL stream");
  static_assert(sizeof kSoundFunctions / sizeof(SI_Function) == kSiTableSlots[kSiSound], "sound");
  static_assert(sizeof kImageFunctions / sizeof(SI_Function) == kSiTableSlots[kSiImage], "image");
  static_assert(sizeof kSocketFunctions / sizeof(SI_Function) == kSiTableSlots[kSiSocket], "socket");
  static_assert(sizeof kKeyInputFunctions / sizeof(SI_Function) == kSiTableSlots[kSiKeyInput],
                "key input");
  static_assert(sizeof kErrorFunctions / sizeof(SI_Function) == kSiTableSlots[kSiError], "error");
  static_assert(sizeof kSystemFunctions / sizeof(SI_Function) == kSiTableSlots[kSiSystem], "system");
  static_assert(sizeof kClientFunctions / sizeof(SI_Function) == kSiTableSlots[kSiClient], "client");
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
  root.tables[kSiURLStream] = kURLStreamFunctions;
  root.tables[kSiKeyInput] = kKeyInputFunctions;
  root.tables[kSiSound] = kSoundFunctions;
  root.tables[kSiImage] = kImageFunctions;
  root.tables[kSiSocket] = kSocketFunctions;
  root.tables[kSiError] = kErrorFunctions;
  root.tables[kSiSystem] = kSystemFunctions;
  root.tables[kSiClient] = kClientFunctions;
  root.tables[kSiText] = kTextFunctions;
  root.tables[kSiFile] = kFileFunctions;
  // Absent: the device-font table (the engine then draws no device text).
  return root;
}

}  // namespace

const SI_Interface* SI_Object::Root() {
  static const SI_Interface root = MakeRoot();
  return &root;
}
