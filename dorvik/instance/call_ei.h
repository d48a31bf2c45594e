// The port's calls into the engine's entry points. The port never names an
// entry point directly: each wrapper reads the entry-point record through the
// player's handle, takes its table and slot, and calls it. A null handle, a
// missing record or table, or an empty slot give the wrapper's neutral
// result (0, or -1 where a real answer can be 0) and touch nothing, so an
// instance whose player is gone, or an engine without some function, never
// brings the port down. Nothing is logged here; callers log the results they
// care about.
//
// Each wrapper takes the handle and then its entry point's arguments. Where
// the entry point hands back one of its own records (a stream buffer, an
// image destination, the interrupt flag) the wrapper returns the pointer.
#ifndef DORVIK_CALL_EI_H_
#define DORVIK_CALL_EI_H_

#include <cstdint>

#include "player/host/host_records.h"

struct EI_ImageDestination;
struct EI_ImageRequest;
struct EI_URLStreamBuffer;
struct EI_URLStreamHeaders;

// Player table.
void CallEI_DestroyPlayer(ZQ_Object* handle);
int16_t CallEI_SetDisplayRect(ZQ_Object* handle, const EI_Rect* rect);
// The ignored word and the copy mode travel as 16-bit values.
int32_t CallEI_SetSWFBuffer(ZQ_Object* handle, const EI_Text* url, const uint8_t* data,
                            uint32_t length, uint16_t ignored, uint16_t copy_mode,
                            int32_t location_kind);
int16_t CallEI_InvalidateRect(ZQ_Object* handle, const EI_Rect* rect, int32_t full_redraw);
int16_t CallEI_SetClipRect(ZQ_Object* handle, const EI_Rect* rect);
int16_t CallEI_SetDisplayBuffer(ZQ_Object* handle, uint8_t* pixels, uint16_t width, uint16_t height,
                                uint16_t bytes_per_row);
int32_t CallEI_GetUpdateRect(ZQ_Object* handle, EI_Rect* out);
uint16_t CallEI_GetUpdateRectCount(ZQ_Object* handle);
int32_t CallEI_GetUpdateRectAt(ZQ_Object* handle, int32_t index, EI_Rect* out);
void CallEI_GetMovieSize(ZQ_Object* handle, int16_t* width, int16_t* height);
int32_t CallEI_PlayAndUpdate(ZQ_Object* handle, uint32_t host_paces);
int16_t* CallEI_GetSystemInterruptFlag(ZQ_Object* handle);
void CallEI_SetLoop(ZQ_Object* handle, int32_t loop);
void CallEI_SetBackgroundColor(ZQ_Object* handle, int32_t red, int32_t green, int32_t blue);
void CallEI_SetBackgroundAlpha(ZQ_Object* handle, uint32_t alpha, int32_t transparent);
// -1 without a player.
int16_t CallEI_GetQuality(ZQ_Object* handle);
void CallEI_SetQuality(ZQ_Object* handle, int32_t quality);
void CallEI_Pause(ZQ_Object* handle);
void CallEI_Resume(ZQ_Object* handle);
void CallEI_Stop(ZQ_Object* handle);
void CallEI_PlayerReserved25(ZQ_Object* handle);
int32_t CallEI_IsPlaying(ZQ_Object* handle);
int32_t CallEI_GetCurrentFrame(ZQ_Object* handle);
int32_t CallEI_GetFrameCount(ZQ_Object* handle);
int32_t CallEI_Rotate(ZQ_Object* handle, int32_t angle, int32_t cx, int32_t cy);
int32_t CallEI_Pan(ZQ_Object* handle, int32_t dx, int32_t dy);
int32_t CallEI_Scale(ZQ_Object* handle, int32_t factor, int32_t cx, int32_t cy);
int32_t CallEI_CanZoom(ZQ_Object* handle);
void CallEI_ResetView(ZQ_Object* handle);
int32_t CallEI_ScreenToMovie(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y);
int32_t CallEI_PlayerReserved35(ZQ_Object* handle);
int32_t CallEI_MovieToScreen(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y);
int32_t CallEI_PlayerReserved37(ZQ_Object* handle);
void CallEI_SetTextEncoding(ZQ_Object* handle, int32_t encoding);
int32_t CallEI_SetPreInstalledASClass(ZQ_Object* handle, const uint8_t* data, uint32_t length);

// URL streams: the engine's buffer record, null for none.
EI_URLStreamBuffer* CallEI_SetURLStreamHeaders(ZQ_Object* handle, uint16_t stream,
                                               const EI_URLStreamHeaders* headers, int16_t* ok);
void CallEI_SetURLStreamLocation(ZQ_Object* handle, uint16_t stream, const EI_Text* url,
                                 int32_t location_kind);
EI_URLStreamBuffer* CallEI_WriteURLStreamData(ZQ_Object* handle, uint16_t stream,
                                              EI_URLStreamBuffer* buffer);
void CallEI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status,
                           int32_t http_status);

// Persistent data, keys, mouse.
void CallEI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t status,
                                 int32_t value);
void CallEI_CancelKeyInput(ZQ_Object* handle);
int32_t CallEI_KeyEvent(ZQ_Object* handle, const void* key, int32_t type);
int32_t CallEI_KeyPressEvent(ZQ_Object* handle, const void* key);
void CallEI_EndKeyInput(ZQ_Object* handle, const EI_Text* text);
int32_t CallEI_MouseEvent(ZQ_Object* handle, int32_t x, int32_t y, int32_t type);
int32_t CallEI_HitTest(ZQ_Object* handle, int32_t x, int32_t y);

// Sound; the device-sound flag travels as a 16-bit value.
void CallEI_SetDeviceSoundTypes(ZQ_Object* handle, int32_t count, const EI_Text* types,
                                uint16_t flag);
int32_t CallEI_SetStreamSoundFormat(ZQ_Object* handle, const void* format, const void* layout);
void CallEI_SoundBufferCompleted(ZQ_Object* handle);
void CallEI_ResetStreamSound(ZQ_Object* handle);
void CallEI_NotifyDeviceSoundStatus(ZQ_Object* handle, int32_t status);

// Fonts and MIME types.
int32_t CallEI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length);
void CallEI_SetDeviceFontNames(ZQ_Object* handle, const EI_Text* sans, const EI_Text* serif,
                               const EI_Text* typewriter);
int32_t CallEI_AddFontFile(ZQ_Object* handle, const EI_Text* path);
int32_t CallEI_SetImageMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types);
int32_t CallEI_SetVideoMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types);

// Extended events: 0 also for a player made without them.
int32_t CallEI_PostExtendedEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts);
int32_t CallEI_NotifyFileDownload(ZQ_Object* handle, int32_t kind, int32_t first,
                                  int32_t second, int32_t download);

// Sockets (-1 without a player) and images.
int16_t CallEI_SocketRecv(ZQ_Object* handle, int32_t socket, const void* data, void** out);
void CallEI_SocketStatus(ZQ_Object* handle, int32_t socket, int32_t status);
int16_t CallEI_SetSocketAddress(ZQ_Object* handle, int32_t socket, const void* address);
EI_ImageDestination* CallEI_GetImageBuffer(ZQ_Object* handle, int32_t image,
                                           const EI_ImageRequest* request);
void CallEI_ImageComplete(ZQ_Object* handle, int32_t image, int32_t status);

// Not in a table: the engine's wheel entry is called directly; the
// engine's result, 0 without a handle.
int32_t CallEI_OfferMouseWheel(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta);

#endif  // DORVIK_CALL_EI_H_
