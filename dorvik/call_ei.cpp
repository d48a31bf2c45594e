// Every wrapper has the same shape: find the slot through the handle, call
// it or give the neutral result. The handle, the record and the table are
// all tested, whichever wrapper it is: a player destroyed under the port, or
// an engine made without a table, then costs a neutral answer, not a crash.
#include "dorvik/call_ei.h"

#include "player/host/entry_points.h"

namespace {

// The slot of a table of the handle's record; null when any link is missing.
template <typename Table, typename Fn>
Fn Slot(ZQ_Object* handle, Table* EI_Interface::*table, Fn Table::*slot) {
  // Each pointer is tested before it is followed, in the order handle, record, table, and the
  // first missing link ends the search. Null is the one case these tests see: a handle that is not
  // null must point to a live object, because its record is read at once.
  if (!handle) return nullptr;
  const EI_Interface* record = handle->interface;
  if (!record) return nullptr;
  const Table* t = record->*table;
  // An empty slot comes back as null just as a missing table does, so a wrapper needs one test for
  // all four cases.
  return t ? t->*slot : nullptr;
}

// The player table's reserved slots hold untyped entries.
template <typename Fn>
Fn ReservedSlot(ZQ_Object* handle, EI_NullSlot EI_PlayerFunctions::*slot) {
  // Slot deduces EI_NullSlot as its function type here. The Fn of this helper can't be deduced
  // from its arguments, so the caller has to name it.
  EI_NullSlot entry = Slot(handle, &EI_Interface::player, slot);
  // The cast changes the type and nothing else. The caller's Fn must be the signature the entry
  // really has, since the compiler can't check it against the table.
  return entry ? reinterpret_cast<Fn>(entry) : nullptr;
}

// A pointer to member, not a table: it tells Slot which field of the record to read. Pairing it
// with a slot of another table struct does not compile, as Slot deduces one Table from both
// arguments.
constexpr auto kPlayer = &EI_Interface::player;

}  // namespace

// ---- Player table ----

void CallEI_DestroyPlayer(ZQ_Object* handle) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::DestroyPlayer)) f(handle);
}

// The slot's result is cut to 16 bits: a 65536 from the slot would arrive as 0, the same as the
// answer for a missing slot.
int16_t CallEI_SetDisplayRect(ZQ_Object* handle, const EI_Rect* rect) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetDisplayRect);
  return f ? static_cast<int16_t>(f(handle, rect)) : 0;
}

// All arguments go on unchanged and the data isn't copied at this level, so how long it must stay
// valid is settled between the caller and the slot. A 0 can come from the slot itself or from a
// missing one.
int32_t CallEI_SetSWFBuffer(ZQ_Object* handle, const EI_Text* url, const uint8_t* data,
                            uint32_t length, uint16_t ignored, uint16_t copy_mode,
                            int32_t location_kind) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetSWFBuffer);
  return f ? f(handle, url, data, length, ignored, copy_mode, location_kind) : 0;
}

int16_t CallEI_InvalidateRect(ZQ_Object* handle, const EI_Rect* rect, int32_t full_redraw) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::InvalidateRect);
  return f ? static_cast<int16_t>(f(handle, rect, full_redraw)) : 0;
}

int16_t CallEI_SetClipRect(ZQ_Object* handle, const EI_Rect* rect) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetClipRect);
  return f ? static_cast<int16_t>(f(handle, rect)) : 0;
}

// Width, height and row length are 16 bits wide, so a larger value is cut before this code sees
// it, 65536 becoming 0. At 4 bytes per pixel the row length allows at most 16383 pixels.
int16_t CallEI_SetDisplayBuffer(ZQ_Object* handle, uint8_t* pixels, uint16_t width, uint16_t height,
                                uint16_t bytes_per_row) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetDisplayBuffer);
  return f ? static_cast<int16_t>(f(handle, pixels, width, height, bytes_per_row)) : 0;
}

// When the slot is missing, out is left as it was, so the caller must look at the result before it
// uses the rectangle.
int32_t CallEI_GetUpdateRect(ZQ_Object* handle, EI_Rect* out) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetUpdateRect);
  return f ? f(handle, out) : 0;
}

// No result tells that the slot was missing, and width and height are then left untouched. A
// caller that must recognise this case sets them beforehand.
void CallEI_GetMovieSize(ZQ_Object* handle, int16_t* width, int16_t* height) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetMovieSize)) f(handle, width, height);
}

int32_t CallEI_PlayAndUpdate(ZQ_Object* handle, uint32_t host_paces) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::PlayAndUpdate);
  return f ? f(handle, host_paces) : 0;
}

// The result is a pointer to the flag, not its value. It is null without a slot, so the caller
// tests it before reading or writing through it.
int16_t* CallEI_GetSystemInterruptFlag(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetSystemInterruptFlag);
  return f ? f(handle) : nullptr;
}

void CallEI_SetLoop(ZQ_Object* handle, int32_t loop) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetLoop)) f(handle, loop);
}

// The three values are not masked or clamped here: a red of 300 reaches the slot as 300.
void CallEI_SetBackgroundColor(ZQ_Object* handle, int32_t red, int32_t green, int32_t blue) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetBackgroundColor))
    f(handle, red, green, blue);
}

void CallEI_SetBackgroundAlpha(ZQ_Object* handle, uint32_t alpha, int32_t transparent) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetBackgroundAlpha))
    f(handle, alpha, transparent);
}

// The neutral answer is -1 here, not 0, which keeps a missing slot apart from a quality of 0. The
// result is cut to 16 bits, so a slot value of 65535 would also read as -1.
int16_t CallEI_GetQuality(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetQuality);
  return f ? static_cast<int16_t>(f(handle)) : -1;
}

void CallEI_SetQuality(ZQ_Object* handle, int32_t quality) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetQuality)) f(handle, quality);
}

void CallEI_Pause(ZQ_Object* handle) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Pause)) f(handle);
}

void CallEI_Resume(ZQ_Object* handle) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Resume)) f(handle);
}

void CallEI_Stop(ZQ_Object* handle) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Stop)) f(handle);
}

// The signature is spelled out here because the table's entry carries none. It has no result,
// unlike reserved slots 35 and 37, and a wrong one would still compile.
void CallEI_PlayerReserved25(ZQ_Object* handle) {
  using Fn = void (*)(ZQ_Object*);
  if (Fn f = ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved25)) f(handle);
}

int32_t CallEI_IsPlaying(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::IsPlaying);
  return f ? f(handle) : 0;
}

int32_t CallEI_GetCurrentFrame(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetCurrentFrame);
  return f ? f(handle) : 0;
}

// A missing slot gives 0, so a caller that divides by the count must test it first.
int32_t CallEI_GetFrameCount(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::GetFrameCount);
  return f ? f(handle) : 0;
}

int32_t CallEI_Rotate(ZQ_Object* handle, int32_t angle, int32_t cx, int32_t cy) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Rotate);
  return f ? f(handle, angle, cx, cy) : 0;
}

int32_t CallEI_Pan(ZQ_Object* handle, int32_t dx, int32_t dy) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Pan);
  return f ? f(handle, dx, dy) : 0;
}

int32_t CallEI_Scale(ZQ_Object* handle, int32_t factor, int32_t cx, int32_t cy) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::Scale);
  return f ? f(handle, factor, cx, cy) : 0;
}

int32_t CallEI_CanZoom(ZQ_Object* handle) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::CanZoom);
  return f ? f(handle) : 0;
}

void CallEI_ResetView(ZQ_Object* handle) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::ResetView)) f(handle);
}

// Nothing is written to out_x and out_y here; that is left to the slot. Without one they keep
// their old contents and the result is 0.
int32_t CallEI_ScreenToMovie(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::ScreenToMovie);
  return f ? f(handle, x, y, out_x, out_y) : 0;
}

int32_t CallEI_PlayerReserved35(ZQ_Object* handle) {
  using Fn = int32_t (*)(ZQ_Object*);
  Fn f = ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved35);
  return f ? f(handle) : 0;
}

int32_t CallEI_MovieToScreen(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::MovieToScreen);
  return f ? f(handle, x, y, out_x, out_y) : 0;
}

int32_t CallEI_PlayerReserved37(ZQ_Object* handle) {
  using Fn = int32_t (*)(ZQ_Object*);
  Fn f = ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved37);
  return f ? f(handle) : 0;
}

void CallEI_SetTextEncoding(ZQ_Object* handle, int32_t encoding) {
  if (auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetTextEncoding)) f(handle, encoding);
}

int32_t CallEI_SetPreInstalledASClass(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  auto f = Slot(handle, kPlayer, &EI_PlayerFunctions::SetPreInstalledASClass);
  return f ? f(handle, data, length) : 0;
}

// ---- URL streams ----

EI_URLStreamBuffer* CallEI_SetURLStreamHeaders(ZQ_Object* handle, uint16_t stream,
                                               const EI_URLStreamHeaders* headers, int16_t* ok) {
  // Without a slot, ok isn't written either. The null return is the sign to look at, and ok needs
  // a known value before the call if it is read afterwards.
  auto f = Slot(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::SetURLStreamHeaders);
  return f ? f(handle, stream, headers, ok) : nullptr;
}

// Stream numbers are 16 bits wide in the four stream wrappers, so a wider number is cut on the way
// in: 65537 would name stream 1.
void CallEI_SetURLStreamLocation(ZQ_Object* handle, uint16_t stream, const EI_Text* url,
                                 int32_t location_kind) {
  if (auto f =
          Slot(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::SetURLStreamLocation))
    f(handle, stream, url, location_kind);
}

// The result is the slot's own answer and isn't compared with buffer. Without a slot it is null
// even when buffer is not, so a loop that reuses the result must test it.
EI_URLStreamBuffer* CallEI_WriteURLStreamData(ZQ_Object* handle, uint16_t stream,
                                              EI_URLStreamBuffer* buffer) {
  auto f = Slot(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::WriteURLStreamData);
  return f ? f(handle, stream, buffer) : nullptr;
}

void CallEI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status,
                           int32_t http_status) {
  if (auto f = Slot(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::CloseURLStream))
    f(handle, stream, status, http_status);
}

// ---- Persistent data, keys, mouse ----

void CallEI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t status,
                                 int32_t value) {
  if (auto f = Slot(handle, &EI_Interface::persistent_data,
                    &EI_PersistentDataFunctions::NotifyPersistentData))
    f(handle, request, status, value);
}

void CallEI_CancelKeyInput(ZQ_Object* handle) {
  if (auto f = Slot(handle, &EI_Interface::key, &EI_KeyFunctions::CancelKeyInput)) f(handle);
}

// key is untyped, so the compiler accepts a pointer to any record; its layout has to be the one
// the slot expects.
int32_t CallEI_KeyEvent(ZQ_Object* handle, const void* key, int32_t type) {
  auto f = Slot(handle, &EI_Interface::key, &EI_KeyFunctions::KeyEvent);
  return f ? f(handle, key, type) : 0;
}

int32_t CallEI_KeyPressEvent(ZQ_Object* handle, const void* key) {
  auto f = Slot(handle, &EI_Interface::key, &EI_KeyFunctions::KeyPressEvent);
  return f ? f(handle, key) : 0;
}

void CallEI_EndKeyInput(ZQ_Object* handle, const EI_Text* text) {
  if (auto f = Slot(handle, &EI_Interface::key, &EI_KeyFunctions::EndKeyInput)) f(handle, text);
}

int32_t CallEI_MouseEvent(ZQ_Object* handle, int32_t x, int32_t y, int32_t type) {
  auto f = Slot(handle, &EI_Interface::mouse, &EI_MouseFunctions::MouseEvent);
  return f ? f(handle, x, y, type) : 0;
}

int32_t CallEI_HitTest(ZQ_Object* handle, int32_t x, int32_t y) {
  auto f = Slot(handle, &EI_Interface::mouse, &EI_MouseFunctions::HitTest);
  return f ? f(handle, x, y) : 0;
}

// ---- Sound ----

void CallEI_SetDeviceSoundTypes(ZQ_Object* handle, int32_t count, const EI_Text* types,
                                uint16_t flag) {
  if (auto f = Slot(handle, &EI_Interface::sound, &EI_SoundFunctions::SetDeviceSoundTypes))
    f(handle, count, types, flag);
}

// Both records are untyped pointers, so a call with format and layout swapped would still compile.
// The order here must stay that of the slot.
int32_t CallEI_SetStreamSoundFormat(ZQ_Object* handle, const void* format, const void* layout) {
  auto f = Slot(handle, &EI_Interface::sound, &EI_SoundFunctions::SetStreamSoundFormat);
  return f ? f(handle, format, layout) : 0;
}

void CallEI_SoundBufferCompleted(ZQ_Object* handle) {
  if (auto f = Slot(handle, &EI_Interface::sound, &EI_SoundFunctions::SoundBufferCompleted))
    f(handle);
}

void CallEI_ResetStreamSound(ZQ_Object* handle) {
  if (auto f = Slot(handle, &EI_Interface::sound, &EI_SoundFunctions::ResetStreamSound)) f(handle);
}

void CallEI_NotifyDeviceSoundStatus(ZQ_Object* handle, int32_t status) {
  if (auto f = Slot(handle, &EI_Interface::sound, &EI_SoundFunctions::NotifyDeviceSoundStatus))
    f(handle, status);
}

// ---- Fonts and MIME types ----

int32_t CallEI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  auto f = Slot(handle, &EI_Interface::font, &EI_FontFunctions::SetVectorFontData);
  return f ? f(handle, data, length) : 0;
}

void CallEI_SetDeviceFontNames(ZQ_Object* handle, const EI_Text* sans, const EI_Text* serif,
                               const EI_Text* typewriter) {
  if (auto f = Slot(handle, &EI_Interface::font, &EI_FontFunctions::SetDeviceFontNames))
    f(handle, sans, serif, typewriter);
}

int32_t CallEI_AddFontFile(ZQ_Object* handle, const EI_Text* path) {
  auto f = Slot(handle, &EI_Interface::font, &EI_FontFunctions::AddFontFile);
  return f ? f(handle, path) : 0;
}

int32_t CallEI_SetImageMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  auto f = Slot(handle, &EI_Interface::mime_type, &EI_MimeTypeFunctions::SetImageMimeTypes);
  return f ? f(handle, count, types) : 0;
}

int32_t CallEI_SetVideoMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  auto f = Slot(handle, &EI_Interface::mime_type, &EI_MimeTypeFunctions::SetVideoMimeTypes);
  return f ? f(handle, count, types) : 0;
}

// ---- Extended events ----

int32_t CallEI_PostExtendedEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts) {
  auto f = Slot(handle, &EI_Interface::event, &EI_EventFunctions::PostExtendedEvent);
  return f ? f(handle, count, texts) : 0;
}

int32_t CallEI_NotifyFileDownload(ZQ_Object* handle, int32_t kind, int32_t first,
                                  int32_t second, int32_t download) {
  auto f = Slot(handle, &EI_Interface::event, &EI_EventFunctions::NotifyFileDownload);
  return f ? f(handle, kind, first, second, download) : 0;
}

// ---- Sockets and images ----

int16_t CallEI_SocketRecv(ZQ_Object* handle, int32_t socket, const void* data, void** out) {
  // The answer for a missing slot is -1, as in CallEI_GetQuality, and out is then left unwritten,
  // so a caller must not read it after a -1.
  auto f = Slot(handle, &EI_Interface::socket, &EI_SocketFunctions::SocketRecv);
  return f ? f(handle, socket, data, out) : -1;
}

void CallEI_SocketStatus(ZQ_Object* handle, int32_t socket, int32_t status) {
  if (auto f = Slot(handle, &EI_Interface::socket, &EI_SocketFunctions::SocketStatus))
    f(handle, socket, status);
}

// Null without a slot, so the caller must test the destination before using it.
EI_ImageDestination* CallEI_GetImageBuffer(ZQ_Object* handle, int32_t image,
                                           const EI_ImageRequest* request) {
  auto f = Slot(handle, &EI_Interface::image, &EI_ImageFunctions::GetImageBuffer);
  return f ? f(handle, image, request) : nullptr;
}

void CallEI_ImageComplete(ZQ_Object* handle, int32_t image, int32_t status) {
  if (auto f = Slot(handle, &EI_Interface::image, &EI_ImageFunctions::ImageComplete))
    f(handle, image, status);
}

// This one calls EI_OfferMouseWheel by name and uses no table, so there is no slot to look up.
// Only the handle is tested here: one whose record is null is still passed on.
int32_t CallEI_OfferMouseWheel(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta) {
  return handle ? EI_OfferMouseWheel(handle, x, y, delta) : 0;
}
