// The engine's entry points as the host reaches them: the record of
// entry-point tables (EI_Interface) that EI_CreatePlayer builds in the
// player's pool, each table with its slots in order, and the entry points
// themselves. Every entry point takes the player's handle first (except the
// few that work without a player) and runs under the entry guard.
//
// A slot the record leaves null is a function the engine does not provide;
// hosts treat it as absent. Records that other parts of the interface fill
// in are passed as untyped pointers or declared here only by name.
#ifndef PLAYER_HOST_ENTRY_POINTS_H_
#define PLAYER_HOST_ENTRY_POINTS_H_

#include <cstddef>
#include <cstdint>

#include "player/host/host_records.h"

// The signatures below use these types by pointer alone, so their names are enough here. Code that
// reads through such a pointer must include the header that defines the type.
class Allocator;
struct SI_Interface;
struct EI_ImageDestination;
struct EI_ImageRequest;
struct EI_URLStreamBuffer;
struct EI_URLStreamHeaders;

// ---- The entry points ----

// Player (main table).
ZQ_Object* EI_CreatePlayer(void* block, uint32_t size, void* host_context, const SI_Interface* root,
                           uint32_t flags);
// Takes no handle, so there is no player to guard; the caller brings the scratch memory and its
// size.
int32_t EI_ValidateSWF(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratch_size);
const char* EI_GetPlayerVersion(ZQ_Object* handle);
int32_t EI_GetInterfaceVersion(ZQ_Object* handle);
// Called while an entry point of the same player runs, it only marks a request, and the outermost
// guard destroys the player when it leaves. Otherwise it frees the interface record with its
// tables, then the player, and clears the handle's pointers to them. The host must therefore not
// call through a table pointer it saved earlier. A second call finds no player and does nothing.
void EI_DestroyPlayer(ZQ_Object* handle);
int32_t EI_SetDisplayRect(ZQ_Object* handle, const EI_Rect* rect);
// The ignored word has to stay in the signature: hosts call through the table slot with this
// argument list, and dropping it would shift copy_mode and location_kind.
int32_t EI_SetSWFBuffer(ZQ_Object* handle, const EI_Text* url, const uint8_t* data, uint32_t length,
                        uint32_t ignored, uint16_t copy_mode, int32_t location_kind);
int32_t EI_InvalidateRect(ZQ_Object* handle, const EI_Rect* rect, int32_t full_redraw);
int32_t EI_SetClipRect(ZQ_Object* handle, const EI_Rect* rect);
int32_t EI_SetDisplayBuffer(ZQ_Object* handle, uint8_t* pixels, uint16_t width, uint16_t height,
                            uint16_t bytes_per_row);
int32_t EI_GetUpdateRect(ZQ_Object* handle, EI_Rect* out);
uint16_t EI_GetUpdateRectCount(ZQ_Object* handle);
int32_t EI_GetUpdateRectAt(ZQ_Object* handle, int32_t index, EI_Rect* out);
int32_t EI_GetMovieSize(ZQ_Object* handle, int16_t* width, int16_t* height);
uint16_t EI_PlayAndUpdate(ZQ_Object* handle, uint32_t host_paces);
int16_t* EI_GetSystemInterruptFlag(ZQ_Object* handle);
void EI_SetLoop(ZQ_Object* handle, int32_t loop);
void EI_SetBackgroundColor(ZQ_Object* handle, int32_t red, int32_t green, int32_t blue);
void EI_SetBackgroundAlpha(ZQ_Object* handle, uint32_t alpha, int32_t transparent);
int32_t EI_GetQuality(ZQ_Object* handle);
void EI_SetQuality(ZQ_Object* handle, int32_t quality);
void EI_Pause(ZQ_Object* handle);
void EI_Resume(ZQ_Object* handle);
void EI_Stop(ZQ_Object* handle);
int32_t EI_IsPlaying(ZQ_Object* handle);
uint16_t EI_GetCurrentFrame(ZQ_Object* handle);
uint16_t EI_GetFrameCount(ZQ_Object* handle);
int32_t EI_Rotate(ZQ_Object* handle, int32_t angle, int32_t cx, int32_t cy);
int32_t EI_Pan(ZQ_Object* handle, int32_t dx, int32_t dy);
int32_t EI_Scale(ZQ_Object* handle, int32_t factor, int32_t cx, int32_t cy);
int32_t EI_CanZoom(ZQ_Object* handle);
void EI_ResetView(ZQ_Object* handle);
int32_t EI_ScreenToMovie(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y);
int32_t EI_MovieToScreen(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y);
void EI_SetTextEncoding(ZQ_Object* handle, int32_t encoding);
// Works on the bytes alone, without a handle, although its slot sits in the player table.
int32_t EI_GetSWFMetadata(const uint8_t* data, uint32_t length, EI_SWFMetadata* metadata);
int32_t EI_PlayerReserved41(ZQ_Object* handle);
int32_t EI_SetPreInstalledASClass(ZQ_Object* handle, const uint8_t* data, uint32_t length);

// URL streams.
EI_URLStreamBuffer* EI_SetURLStreamHeaders(ZQ_Object* handle, uint16_t stream,
                                           const EI_URLStreamHeaders* headers, int16_t* ok);
int32_t EI_SetURLStreamLocation(ZQ_Object* handle, uint16_t stream, const EI_Text* url,
                                int32_t location_kind);
EI_URLStreamBuffer* EI_WriteURLStreamData(ZQ_Object* handle, uint16_t stream,
                                          EI_URLStreamBuffer* buffer);
int32_t EI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status, int32_t http_status);

// Persistent data, keys, mouse.
void EI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t value, int32_t code);
void EI_CancelKeyInput(ZQ_Object* handle);
int32_t EI_KeyEvent(ZQ_Object* handle, const void* key, int32_t type);
int32_t EI_KeyPressEvent(ZQ_Object* handle, const void* key);
void EI_EndKeyInput(ZQ_Object* handle, const EI_Text* text);
int32_t EI_MouseEvent(ZQ_Object* handle, int32_t x, int32_t y, int32_t type);
int32_t EI_HitTest(ZQ_Object* handle, int32_t x, int32_t y);
// Declared as an entry point but without a slot in EI_MouseFunctions, which stays at two slots.
int32_t EI_OfferMouseWheel(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta);

// Sound.
void EI_SetDeviceSoundTypes(ZQ_Object* handle, int32_t count, const EI_Text* types, int32_t flag);
int32_t EI_SetStreamSoundFormat(ZQ_Object* handle, const void* format, const void* layout);
int32_t EI_SoundBufferCompleted(ZQ_Object* handle);
void EI_ResetStreamSound(ZQ_Object* handle);
void EI_NotifyDeviceSoundStatus(ZQ_Object* handle, int32_t status);

// Memory.
uint32_t EI_GetPoolMemoryUsed(ZQ_Object* handle);
uint32_t EI_GetHostMemoryUsed(ZQ_Object* handle);
int32_t EI_MemoryReserved2(ZQ_Object* handle);

// Fonts, MIME types, extended events, sockets, images.
int32_t EI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length);
void EI_SetDeviceFontNames(ZQ_Object* handle, const EI_Text* sans, const EI_Text* serif,
                           const EI_Text* typewriter);
int32_t EI_AddFontFile(ZQ_Object* handle, const EI_Text* path);
int32_t EI_SetImageMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types);
int32_t EI_SetVideoMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types);
int32_t EI_PostExtendedEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts);
// kind 0 progress (bytes loaded, bytes total), 1 done (status, unused), 2
// cancelled; the last word is the download's id from SI_Download.
int32_t EI_NotifyFileDownload(ZQ_Object* handle, int32_t kind, int32_t first, int32_t second,
                              int32_t download);
int16_t EI_SocketRecv(ZQ_Object* handle, int32_t socket, const void* data, void** out);
int32_t EI_SocketStatus(ZQ_Object* handle, int32_t socket, int32_t status);
int16_t EI_SetSocketAddress(ZQ_Object* handle, int32_t socket, const void* address);
EI_ImageDestination* EI_GetImageBuffer(ZQ_Object* handle, int32_t image,
                                       const EI_ImageRequest* request);
int32_t EI_ImageComplete(ZQ_Object* handle, int32_t image, int32_t status);

// Scripting.
void EI_SetBaseURL(ZQ_Object* handle, const EI_Text* url);
void EI_SetScriptAccess(ZQ_Object* handle, int32_t mode);
int32_t EI_GetScriptAccess(ZQ_Object* handle);
int32_t EI_GetClipCurrentFrame(ZQ_Object* handle, const EI_Text* path, const void* caller);
int32_t EI_GetClipFrameLabel(ZQ_Object* handle, const EI_Text* path, const void* caller,
                             void* result);
int32_t EI_GetClipProperty(ZQ_Object* handle, const void* property, const void* caller,
                           void* result);
int32_t EI_SetClipProperty(ZQ_Object* handle, const void* property, const void* caller,
                           const EI_Text* value);
int32_t EI_GetBackgroundColor(ZQ_Object* handle, uint8_t* rgba);
int32_t EI_IsScriptCallerAllowed(ZQ_Object* handle, const void* caller, int32_t flag);
void EI_SetScriptCaller(ZQ_Object* handle, const void* caller);
int32_t EI_LoadMovie(ZQ_Object* handle, const EI_Text* url, int32_t level, const void* caller);
int32_t EI_SetVariable(ZQ_Object* handle, const EI_Text* name, const EI_Text* value,
                       const void* caller);
int32_t EI_GetVariable(ZQ_Object* handle, const EI_Text* name, const void* caller, void* result);
int32_t EI_GetScaleMode(ZQ_Object* handle);
void EI_SetScaleMode(ZQ_Object* handle, int32_t mode);
int32_t EI_GetStageAlign(ZQ_Object* handle);
void EI_SetStageAlign(ZQ_Object* handle, int32_t align);

// Variables and utilities.
void EI_SetURLVariables(ZQ_Object* handle, const char* variables, int32_t utf8);
// Like EI_ValidateSWF it takes no handle and works in the caller's scratch memory, here with a
// record to fill.
int32_t EI_GetSWFInfo(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratch_size,
                      EI_SWFInfo* info);
// Reads two words, low word first, and writes eight 16-bit values, so fields must have room for 16
// bytes. Only the low 16 bits of the second word count, and the 48-bit result is signed: the words
// 0xFFFFFFFF and 0xFFFF mean -1, one millisecond before the epoch. Returns 0 when either pointer
// is null, else 1.
int32_t EI_GetDateTimeFields(ZQ_Object* handle, const uint32_t* time, void* fields);

// Extended tables (creation flag 0x20000000).
void* EI_AllocMemory(ZQ_Object* handle, uint32_t size);
Allocator* EI_GetAllocator(ZQ_Object* handle);
void EI_FreeMemory(ZQ_Object* handle, void* block);
int32_t EI_InvalidateRectsEx(ZQ_Object* handle, const void* rects, void* info);
int32_t EI_GetUpdateInfo(ZQ_Object* handle, void* info);
int32_t EI_AdvanceFrame(ZQ_Object* handle);
int32_t EI_GetPlayerStatus(ZQ_Object* handle);
// Unlike EI_SetDisplayBuffer it takes no pixel pointer. The ignored word keeps bytes_per_row and
// x_offset at their places in the argument list.
int32_t EI_SetDisplayBufferAt(ZQ_Object* handle, uint16_t width, uint16_t height, uint32_t ignored,
                              uint16_t bytes_per_row, uint16_t x_offset);
void EI_ClearBackground(ZQ_Object* handle);
int32_t EI_InvalidateRects(ZQ_Object* handle, const void* rects);
void EI_SetDisplayOffset(ZQ_Object* handle, int32_t x);
int32_t EI_FlushDirtyRegion(ZQ_Object* handle);
void EI_RenderRect(ZQ_Object* handle, const int32_t* rect);
int32_t EI_OpenBufferStream(ZQ_Object* handle, const EI_Text* url, int32_t trust);
void EI_SetRequestFlag(ZQ_Object* handle, void* record);
void EI_SetStreamValues(ZQ_Object* handle, void* request, int32_t first, int32_t second);
void EI_ClearRequestFlag(ZQ_Object* handle, void* record);
int32_t EI_WriteBufferStream(ZQ_Object* handle, int32_t stream, const uint8_t* data,
                             uint32_t length);
// The names and paths of this group are plain char texts, where EI_GetVariable and EI_SetVariable
// take EI_Text; the two forms can't be exchanged.
int32_t EI_FrameExists(ZQ_Object* handle, const char* frame);
char* EI_GetVariableAt(ZQ_Object* handle, const char* path, const char* name);
int32_t EI_GotoFrame(ZQ_Object* handle, int32_t frame, int32_t play);
int32_t EI_GotoClipFrame(ZQ_Object* handle, const char* frame, int32_t play);
void EI_FreeString(ZQ_Object* handle, char* text);
int32_t EI_SetVariableAt(ZQ_Object* handle, const char* path, const char* name, const char* value,
                         int32_t flag);

// ---- The tables, slot by slot ----

// A slot the engine leaves null.
using EI_NullSlot = void*;

// Declares a member named like the entry point without its EI_ prefix, with the type taken from
// the declaration above. DV_EI_SLOT(Pause) becomes a pointer to void(ZQ_Object*) called Pause. A
// changed signature thus changes its slot too, and an entry point must be declared before its
// table.
#define DV_EI_SLOT(name) decltype(&EI_##name) name

// The position of a slot is what the host relies on, not its name: with 32-bit pointers slot 14
// lies at byte 56. A slot may not be moved, inserted or removed, and a function that goes away
// must leave a null slot behind.
struct EI_PlayerFunctions {
  DV_EI_SLOT(CreatePlayer);               // 0
  DV_EI_SLOT(ValidateSWF);                // 1
  DV_EI_SLOT(GetPlayerVersion);           // 2
  DV_EI_SLOT(GetInterfaceVersion);        // 3
  DV_EI_SLOT(DestroyPlayer);              // 4
  DV_EI_SLOT(SetDisplayRect);             // 5
  DV_EI_SLOT(SetSWFBuffer);               // 6
  DV_EI_SLOT(InvalidateRect);             // 7
  DV_EI_SLOT(SetClipRect);                // 8
  DV_EI_SLOT(SetDisplayBuffer);           // 9
  DV_EI_SLOT(GetUpdateRect);              // 10
  DV_EI_SLOT(GetUpdateRectCount);         // 11
  DV_EI_SLOT(GetUpdateRectAt);            // 12
  // Holds place 13; without it GetMovieSize and all slots after it would move down by one, and the
  // host would call the wrong functions.
  EI_NullSlot slot13;
  DV_EI_SLOT(GetMovieSize);               // 14
  DV_EI_SLOT(PlayAndUpdate);              // 15
  DV_EI_SLOT(GetSystemInterruptFlag);     // 16
  DV_EI_SLOT(SetLoop);                    // 17
  DV_EI_SLOT(SetBackgroundColor);         // 18
  DV_EI_SLOT(SetBackgroundAlpha);         // 19
  DV_EI_SLOT(GetQuality);                 // 20
  DV_EI_SLOT(SetQuality);                 // 21
  DV_EI_SLOT(Pause);                      // 22
  DV_EI_SLOT(Resume);                     // 23
  DV_EI_SLOT(Stop);                       // 24
  // Keeps IsPlaying at 26, so this gap after Stop must stay.
  EI_NullSlot reserved25;
  DV_EI_SLOT(IsPlaying);                  // 26
  DV_EI_SLOT(GetCurrentFrame);            // 27
  DV_EI_SLOT(GetFrameCount);              // 28
  DV_EI_SLOT(Rotate);                     // 29
  DV_EI_SLOT(Pan);                        // 30
  DV_EI_SLOT(Scale);                      // 31
  DV_EI_SLOT(CanZoom);                    // 32
  DV_EI_SLOT(ResetView);                  // 33
  DV_EI_SLOT(ScreenToMovie);              // 34
  // Separates the two coordinate conversions: ScreenToMovie is 34 and MovieToScreen is 36, not 35.
  EI_NullSlot reserved35;
  DV_EI_SLOT(MovieToScreen);              // 36
  // This gap and slot39 stand on either side of SetTextEncoding and fix it at 38 and
  // GetSWFMetadata at 40.
  EI_NullSlot reserved37;
  DV_EI_SLOT(SetTextEncoding);            // 38
  EI_NullSlot slot39;
  DV_EI_SLOT(GetSWFMetadata);             // 40
  // Reserved in name only: the slot has a function's type and is not one of the null slots.
  DV_EI_SLOT(PlayerReserved41);           // 41
  DV_EI_SLOT(SetPreInstalledASClass);     // 42
  // Fills the table up from the 43 slots before it to 49.
  EI_NullSlot slots43to48[6];
};

// Four functions and a closing null slot, five in all.
struct EI_URLStreamFunctions {
  DV_EI_SLOT(SetURLStreamHeaders);
  DV_EI_SLOT(SetURLStreamLocation);
  DV_EI_SLOT(WriteURLStreamData);
  DV_EI_SLOT(CloseURLStream);
  // No function follows, so this slot moves nothing, but it keeps the table long enough for a host
  // that looks at slot 4 and expects null there.
  EI_NullSlot slot4;
};

// A table of one slot still gets a block and a pointer of its own in the record.
struct EI_PersistentDataFunctions {
  DV_EI_SLOT(NotifyPersistentData);
};

struct EI_KeyFunctions {
  DV_EI_SLOT(CancelKeyInput);
  DV_EI_SLOT(KeyEvent);
  DV_EI_SLOT(KeyPressEvent);
  DV_EI_SLOT(EndKeyInput);
};

// The assert below holds this at two slots; a longer table has to change that count as well.
struct EI_MouseFunctions {
  DV_EI_SLOT(MouseEvent);
  DV_EI_SLOT(HitTest);
};

struct EI_SoundFunctions {
  DV_EI_SLOT(SetDeviceSoundTypes);
  DV_EI_SLOT(SetStreamSoundFormat);
  DV_EI_SLOT(SoundBufferCompleted);
  DV_EI_SLOT(ResetStreamSound);
  DV_EI_SLOT(NotifyDeviceSoundStatus);
};

struct EI_MemoryFunctions {
  DV_EI_SLOT(GetPoolMemoryUsed);
  DV_EI_SLOT(GetHostMemoryUsed);
  DV_EI_SLOT(MemoryReserved2);
};

struct EI_FontFunctions {
  DV_EI_SLOT(SetVectorFontData);
  DV_EI_SLOT(SetDeviceFontNames);
  DV_EI_SLOT(AddFontFile);
};

struct EI_MimeTypeFunctions {
  DV_EI_SLOT(SetImageMimeTypes);
  DV_EI_SLOT(SetVideoMimeTypes);
};

// The record's pointer to this table is null without creation flag 0x10, so a host has to test the
// pointer before it reads a slot.
struct EI_EventFunctions {
  DV_EI_SLOT(PostExtendedEvent);
  DV_EI_SLOT(NotifyFileDownload);
};

struct EI_SocketFunctions {
  DV_EI_SLOT(SocketRecv);
  DV_EI_SLOT(SocketStatus);
  DV_EI_SLOT(SetSocketAddress);
};

struct EI_ImageFunctions {
  DV_EI_SLOT(GetImageBuffer);
  DV_EI_SLOT(ImageComplete);
};

// Seventeen functions, then two null slots, make the 19 that the assert below expects.
struct EI_ScriptingFunctions {
  DV_EI_SLOT(SetBaseURL);
  DV_EI_SLOT(SetScriptAccess);
  DV_EI_SLOT(GetScriptAccess);
  DV_EI_SLOT(GetClipCurrentFrame);
  DV_EI_SLOT(GetClipFrameLabel);
  DV_EI_SLOT(GetClipProperty);
  DV_EI_SLOT(SetClipProperty);
  DV_EI_SLOT(GetBackgroundColor);
  DV_EI_SLOT(IsScriptCallerAllowed);
  DV_EI_SLOT(SetScriptCaller);
  DV_EI_SLOT(LoadMovie);
  DV_EI_SLOT(SetVariable);
  DV_EI_SLOT(GetVariable);
  DV_EI_SLOT(GetScaleMode);
  DV_EI_SLOT(SetScaleMode);
  DV_EI_SLOT(GetStageAlign);
  DV_EI_SLOT(SetStageAlign);
  EI_NullSlot slots17and18[2];
};

struct EI_VariableFunctions {
  DV_EI_SLOT(SetURLVariables);
};

// The last table inside the smaller record size, and so within reach of hosts that know only that
// size. GetDateTimeFields ignores its handle.
struct EI_UtilityFunctions {
  DV_EI_SLOT(GetSWFInfo);
  DV_EI_SLOT(GetDateTimeFields);
};

// The first of the four tables that depend on creation flag 0x20000000; without it all four
// pointers stay null.
struct EI_AllocatorFunctions {
  DV_EI_SLOT(AllocMemory);
  DV_EI_SLOT(GetAllocator);
  DV_EI_SLOT(FreeMemory);
};

// Extends the drawing functions of the player table and replaces none of them: InvalidateRect and
// SetDisplayBuffer keep their slots there.
struct EI_RenderFunctions {
  DV_EI_SLOT(InvalidateRectsEx);
  DV_EI_SLOT(GetUpdateInfo);
  DV_EI_SLOT(AdvanceFrame);
  DV_EI_SLOT(GetPlayerStatus);
  DV_EI_SLOT(SetDisplayBufferAt);
  DV_EI_SLOT(ClearBackground);
  DV_EI_SLOT(InvalidateRects);
  DV_EI_SLOT(SetDisplayOffset);
  DV_EI_SLOT(FlushDirtyRegion);
  DV_EI_SLOT(RenderRect);
};

struct EI_BufferStreamFunctions {
  DV_EI_SLOT(OpenBufferStream);
  DV_EI_SLOT(SetRequestFlag);
  DV_EI_SLOT(SetStreamValues);
  DV_EI_SLOT(ClearRequestFlag);
  DV_EI_SLOT(WriteBufferStream);
};

// GetVariableAt and SetVariableAt sit here and not beside GetVariable and SetVariable, whose
// places in the scripting table are fixed.
struct EI_FrameFunctions {
  DV_EI_SLOT(FrameExists);
  DV_EI_SLOT(GetVariableAt);
  DV_EI_SLOT(GotoFrame);
  DV_EI_SLOT(GotoClipFrame);
  DV_EI_SLOT(FreeString);
  DV_EI_SLOT(SetVariableAt);
};

#undef DV_EI_SLOT

// Slot counts; each table is that many pointer-sized slots.
#define DV_EI_TABLE_SLOTS(type, slots) \
  static_assert(sizeof(type) == (slots) * sizeof(void*), #type " has " #slots " slots")
// 43 slots up to SetPreInstalledASClass and the six nulls. The check catches a slot added or lost,
// but not two that changed places, nor a function put into the wrong gap.
DV_EI_TABLE_SLOTS(EI_PlayerFunctions, 49);
DV_EI_TABLE_SLOTS(EI_URLStreamFunctions, 5);
DV_EI_TABLE_SLOTS(EI_PersistentDataFunctions, 1);
DV_EI_TABLE_SLOTS(EI_KeyFunctions, 4);
DV_EI_TABLE_SLOTS(EI_MouseFunctions, 2);
DV_EI_TABLE_SLOTS(EI_SoundFunctions, 5);
DV_EI_TABLE_SLOTS(EI_MemoryFunctions, 3);
DV_EI_TABLE_SLOTS(EI_FontFunctions, 3);
DV_EI_TABLE_SLOTS(EI_MimeTypeFunctions, 2);
DV_EI_TABLE_SLOTS(EI_EventFunctions, 2);
DV_EI_TABLE_SLOTS(EI_SocketFunctions, 3);
DV_EI_TABLE_SLOTS(EI_ImageFunctions, 2);
// 17 functions and 2 null slots.
DV_EI_TABLE_SLOTS(EI_ScriptingFunctions, 19);
DV_EI_TABLE_SLOTS(EI_VariableFunctions, 1);
DV_EI_TABLE_SLOTS(EI_UtilityFunctions, 2);
DV_EI_TABLE_SLOTS(EI_AllocatorFunctions, 3);
DV_EI_TABLE_SLOTS(EI_RenderFunctions, 10);
DV_EI_TABLE_SLOTS(EI_BufferStreamFunctions, 5);
DV_EI_TABLE_SLOTS(EI_FrameFunctions, 6);
#undef DV_EI_TABLE_SLOTS

// The record of entry-point tables: version 1, its size (the tables up to
// the utility table, or all of them with creation flag 0x20000000), then
// the table pointers; the record is always allocated whole and zeroed.
struct EI_Interface {
  // The version of the record's layout, a different number from kEiInterfaceVersion.
  uint16_t version;
  // Tells the host how far it may read. With the smaller size the pointers from unused80 on lie
  // beyond it, though their memory exists and is zero.
  uint16_t size;
  // Fills the header to 8 bytes, so that the first pointer is aligned with 32-bit and with 64-bit
  // pointers and no hidden padding comes before it.
  uint32_t reserved;
  // Each table is a heap block of its own, and FreeInterface in entry_guard.cpp frees them one by
  // one and skips null ones. A table added to the record needs a line there too, or its block is
  // left behind.
  EI_PlayerFunctions* player;
  EI_URLStreamFunctions* url_stream;
  EI_PersistentDataFunctions* persistent_data;
  EI_KeyFunctions* key;
  EI_MouseFunctions* mouse;
  EI_SoundFunctions* sound;
  EI_MemoryFunctions* memory;
  EI_FontFunctions* font;
  // The number in the name is the byte offset with 32-bit pointers: 8 for the header plus 8
  // pointers of 4 bytes is 40.
  void* unused40;
  EI_MimeTypeFunctions* mime_type;
  // Only with creation flag 0x10.
  EI_EventFunctions* event;
  EI_SocketFunctions* socket;
  EI_ImageFunctions* image;
  EI_ScriptingFunctions* scripting;
  // Offset 8 + 14 * 4 = 64 with 32-bit pointers; it keeps the variable table at 68.
  void* unused64;
  EI_VariableFunctions* variable;
  // Offset 8 + 16 * 4 = 72; the utility table follows at 76 and ends the smaller record at 80.
  void* unused72;
  EI_UtilityFunctions* utility;
  // Three pointers at 80, 84 and 88 with 32-bit pointers, which put the allocator table at 92. The
  // first one also marks where the smaller size ends, so a new table must not be placed before it.
  void* unused80[3];
  // Only with creation flag 0x20000000.
  EI_AllocatorFunctions* allocator;
  EI_RenderFunctions* render;
  EI_BufferStreamFunctions* buffer_stream;
  // The last pointer, at 104 with 32-bit pointers, which brings the whole record to 108 bytes.
  EI_FrameFunctions* frame;
};
// 80 and 108 bytes with 32-bit pointers.
constexpr uint16_t kEiInterfaceSize = offsetof(EI_Interface, unused80);
// Counts the whole record. With 64-bit pointers the two sizes are 8 + 18 * 8 = 152 and 8 + 25 * 8
// = 208, so a host has to compare against sizes of its own pointer width.
constexpr uint16_t kEiInterfaceExtendedSize = sizeof(EI_Interface);
// The 25 are 19 tables and 6 unused pointers. The check fails when a pointer is added or lost, or
// when padding slips in, but not when two pointers are swapped.
static_assert(sizeof(EI_Interface) == 8 + 25 * sizeof(void*), "header and 25 table pointers");

// The constant version text and the interface version.
constexpr const char* kEiPlayerVersion = "9,1,122,0";
// Goes with the EI_ functions as a whole; the record carries its own version, 1, in its first
// field.
constexpr int32_t kEiInterfaceVersion = 2;

#endif  // PLAYER_HOST_ENTRY_POINTS_H_
