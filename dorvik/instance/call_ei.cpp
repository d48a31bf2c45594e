// Every wrapper has the same shape: find the slot through the handle, call
// it or give the neutral result. The handle, the record and the table are
// all tested, whichever wrapper it is: a player destroyed under the port, or
// an engine made without a table, then costs a neutral answer, not a crash.
#include "dorvik/instance/call_ei.h"

#include <type_traits>

#include "player/host/entry_points.h"

namespace {

// The slot of a table of the handle's record; null when any link is missing.
template <typename Table, typename Fn>
Fn Slot(ZQ_Object* handle, Table* EI_Interface::*table, Fn Table::*slot) {
  // The tests follow the order of the dereferences, so each pointer is read only once it is known
  // to be non-null. Only null is caught: a non-null handle must still point to readable memory,
  // because its interface field is read here.
  if (!handle) return nullptr;
  const EI_Interface* record = handle->interface;
  if (!record) return nullptr;
  // The first member pointer picks the table within the record, the second picks the slot within
  // that table. Table is deduced from both, so pairing a slot with another table's member does not
  // compile.
  const Table* t = record->*table;
  return t ? t->*slot : nullptr;
}

// The player table's reserved slots hold untyped entries.
template <typename Fn>
Fn ReservedSlot(ZQ_Object* handle, EI_NullSlot EI_PlayerFunctions::*slot) {
  // The lookup is still Slot's, with the same null tests. The cast after it is unchecked, so Fn
  // must match the real signature of the stored function; a call through a mismatched type is
  // undefined.
  EI_NullSlot entry = Slot(handle, &EI_Interface::player, slot);
  return entry ? reinterpret_cast<Fn>(entry) : nullptr;
}

constexpr auto kPlayer = &EI_Interface::player;

// The one rule of every wrapper: the found entry point is called with the
// handle first and its answer converted to the wrapper's type; without it
// the wrapper answers kNeutral (null for pointers) and calls nothing.
template <typename Result, long kNeutral = 0, typename Fn, typename... Args>
Result Answer(Fn f, ZQ_Object* handle, Args... args) {
  // The branches are chosen at compile time because they could not all compile for one Result: a
  // void wrapper cannot return nullptr or a cast number. The branches not taken are discarded.
  if constexpr (std::is_void_v<Result>) {
    if (f) f(handle, args...);
  } else if constexpr (std::is_pointer_v<Result>) {
    // Pointers are returned without a cast, so a slot that returns an unrelated pointer type is a
    // compile error and not a silent reinterpretation.
    return f ? f(handle, args...) : nullptr;
  } else {
    // The cast also narrows: should a slot answer with 32 bits and Result be int16_t, 65536 would
    // come out as 0. A wrapper's type therefore has to hold every value its callers test for.
    return f ? static_cast<Result>(f(handle, args...)) : static_cast<Result>(kNeutral);
  }
}

// The entry point in the slot of a table, by the rule above.
template <typename Result, long kNeutral = 0, typename Table, typename Fn, typename... Args>
Result Call(ZQ_Object* handle, Table* EI_Interface::*table, Fn Table::*slot, Args... args) {
  // The slot is looked up afresh on each call and never cached, so a table or record that goes
  // away between two calls is noticed by the second. The arguments go by value in the wrapper's
  // parameter types and convert to the slot's types at the call.
  return Answer<Result, kNeutral>(Slot(handle, table, slot), handle, args...);
}

}  // namespace

// ---- Player table ----

void CallEI_DestroyPlayer(ZQ_Object* handle) {
  // The handle is passed by value, so the caller's own copy keeps its old value afterwards;
  // clearing it is up to the caller.
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::DestroyPlayer);
}

// 0 is returned both when the entry point answers 0 and when there is none to call, so the result
// alone cannot tell the two apart.
int16_t CallEI_SetDisplayRect(ZQ_Object* handle, const EI_Rect* rect) {
  return Call<int16_t>(handle, kPlayer, &EI_PlayerFunctions::SetDisplayRect, rect);
}

int32_t CallEI_SetSWFBuffer(ZQ_Object* handle, const EI_Text* url, const uint8_t* data,
                            uint32_t length, uint16_t ignored, uint16_t copy_mode,
                            int32_t location_kind) {
  // Data and length are handed on unchecked and must agree. The two 16-bit arguments sit side by
  // side with the same type, so swapping them would compile without complaint.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::SetSWFBuffer, url, data, length,
                       ignored, copy_mode, location_kind);
}

int16_t CallEI_InvalidateRect(ZQ_Object* handle, const EI_Rect* rect, int32_t full_redraw) {
  // ClientObject::InvalidateRect passes the address of a local rectangle here, so the pointer is
  // good only for the duration of the call.
  return Call<int16_t>(handle, kPlayer, &EI_PlayerFunctions::InvalidateRect, rect, full_redraw);
}

int16_t CallEI_SetClipRect(ZQ_Object* handle, const EI_Rect* rect) {
  return Call<int16_t>(handle, kPlayer, &EI_PlayerFunctions::SetClipRect, rect);
}

int16_t CallEI_SetDisplayBuffer(ZQ_Object* handle, uint8_t* pixels, uint16_t width, uint16_t height,
                                uint16_t bytes_per_row) {
  // Width, height and row bytes are 16-bit, and larger values wrap before they get here: 16384
  // pixels of 4 bytes make a row of 65536, which would arrive as 0.
  return Call<int16_t>(handle, kPlayer, &EI_PlayerFunctions::SetDisplayBuffer, pixels, width,
                       height, bytes_per_row);
}

int32_t CallEI_GetUpdateRect(ZQ_Object* handle, EI_Rect* out) {
  // Without an entry point nothing is written to out, so a caller must test the result or fill the
  // rectangle beforehand.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::GetUpdateRect, out);
}

uint16_t CallEI_GetUpdateRectCount(ZQ_Object* handle) {
  // The neutral 0 lets a caller that loops over the count with CallEI_GetUpdateRectAt do no rounds
  // when the player is gone.
  return Call<uint16_t>(handle, kPlayer, &EI_PlayerFunctions::GetUpdateRectCount);
}

int32_t CallEI_GetUpdateRectAt(ZQ_Object* handle, int32_t index, EI_Rect* out) {
  // The index is passed on without a range check. As with the single rectangle, out keeps its
  // earlier contents when the slot is missing.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::GetUpdateRectAt, index, out);
}

void CallEI_GetMovieSize(ZQ_Object* handle, int16_t* width, int16_t* height) {
  // There is no result to test here: if the call cannot be made, width and height keep what the
  // caller put in them, so they need starting values.
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::GetMovieSize, width, height);
}

int32_t CallEI_PlayAndUpdate(ZQ_Object* handle, uint32_t host_paces) {
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::PlayAndUpdate, host_paces);
}

int16_t* CallEI_GetSystemInterruptFlag(ZQ_Object* handle) {
  // The answer is a pointer into the engine or null, so it must be tested before it is read or
  // written through.
  return Call<int16_t*>(handle, kPlayer, &EI_PlayerFunctions::GetSystemInterruptFlag);
}

void CallEI_SetLoop(ZQ_Object* handle, int32_t loop) {
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::SetLoop, loop);
}

void CallEI_SetBackgroundColor(ZQ_Object* handle, int32_t red, int32_t green, int32_t blue) {
  // The three components are passed as full integers with no clamping, in the order red, green,
  // blue.
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::SetBackgroundColor, red, green, blue);
}

void CallEI_SetBackgroundAlpha(ZQ_Object* handle, uint32_t alpha, int32_t transparent) {
  // Alpha is unsigned, so a negative number from a caller would arrive as a very large one.
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::SetBackgroundAlpha, alpha, transparent);
}

int16_t CallEI_GetQuality(ZQ_Object* handle) {
  // -1 is the neutral answer so that a real quality of 0 stays distinct from having no player to
  // ask.
  return Call<int16_t, -1>(handle, kPlayer, &EI_PlayerFunctions::GetQuality);
}

void CallEI_SetQuality(ZQ_Object* handle, int32_t quality) {
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::SetQuality, quality);
}

// Pausing a missing player does nothing and reports nothing. ClientObject::Pause sets its own flag
// before calling this, so the flag changes even then.
void CallEI_Pause(ZQ_Object* handle) { Call<void>(handle, kPlayer, &EI_PlayerFunctions::Pause); }

void CallEI_Resume(ZQ_Object* handle) { Call<void>(handle, kPlayer, &EI_PlayerFunctions::Resume); }

void CallEI_Stop(ZQ_Object* handle) { Call<void>(handle, kPlayer, &EI_PlayerFunctions::Stop); }

void CallEI_PlayerReserved25(ZQ_Object* handle) {
  using Fn = void (*)(ZQ_Object*);
  // The signature is spelled out by the wrapper because the slot is untyped: here a function that
  // takes only the handle and returns nothing.
  Answer<void>(ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved25), handle);
}

int32_t CallEI_IsPlaying(ZQ_Object* handle) {
  // 0 also covers a missing player, so it does not prove that a movie is loaded and stopped.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::IsPlaying);
}

int32_t CallEI_GetCurrentFrame(ZQ_Object* handle) {
  // A frame number of 0 may equally mean that there was no entry point to ask.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::GetCurrentFrame);
}

int32_t CallEI_GetFrameCount(ZQ_Object* handle) {
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::GetFrameCount);
}

int32_t CallEI_Rotate(ZQ_Object* handle, int32_t angle, int32_t cx, int32_t cy) {
  // Angle and centre are three integers of one type, so the compiler cannot catch a changed order;
  // they must stay as the slot declares them.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::Rotate, angle, cx, cy);
}

int32_t CallEI_Pan(ZQ_Object* handle, int32_t dx, int32_t dy) {
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::Pan, dx, dy);
}

int32_t CallEI_Scale(ZQ_Object* handle, int32_t factor, int32_t cx, int32_t cy) {
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::Scale, factor, cx, cy);
}

int32_t CallEI_CanZoom(ZQ_Object* handle) {
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::CanZoom);
}

void CallEI_ResetView(ZQ_Object* handle) {
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::ResetView);
}

int32_t CallEI_ScreenToMovie(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y) {
  // Both output pointers are left untouched when the slot is missing, so the converted point may
  // be used only after a non-zero result or when the outputs were set beforehand.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::ScreenToMovie, x, y, out_x, out_y);
}

int32_t CallEI_PlayerReserved35(ZQ_Object* handle) {
  using Fn = int32_t (*)(ZQ_Object*);
  // Unlike slot 25, this one is called as a function with a 32-bit result; the cast relies on that
  // being what the slot holds.
  return Answer<int32_t>(ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved35), handle);
}

int32_t CallEI_MovieToScreen(ZQ_Object* handle, int32_t x, int32_t y, int32_t* out_x,
                             int32_t* out_y) {
  // The arguments have the same types and order as in CallEI_ScreenToMovie, so naming the wrong
  // slot would still compile.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::MovieToScreen, x, y, out_x, out_y);
}

int32_t CallEI_PlayerReserved37(ZQ_Object* handle) {
  using Fn = int32_t (*)(ZQ_Object*);
  return Answer<int32_t>(ReservedSlot<Fn>(handle, &EI_PlayerFunctions::reserved37), handle);
}

void CallEI_SetTextEncoding(ZQ_Object* handle, int32_t encoding) {
  Call<void>(handle, kPlayer, &EI_PlayerFunctions::SetTextEncoding, encoding);
}

int32_t CallEI_SetPreInstalledASClass(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  // The length must describe data exactly, as neither is looked at here.
  return Call<int32_t>(handle, kPlayer, &EI_PlayerFunctions::SetPreInstalledASClass, data, length);
}

// ---- URL streams ----

EI_URLStreamBuffer* CallEI_SetURLStreamHeaders(ZQ_Object* handle, uint16_t stream,
                                               const EI_URLStreamHeaders* headers, int16_t* ok) {
  // When the call cannot be made the answer is null and *ok is not written, so a caller has to set
  // it first if it reads it regardless of the pointer.
  return Call<EI_URLStreamBuffer*>(handle, &EI_Interface::url_stream,
                                   &EI_URLStreamFunctions::SetURLStreamHeaders, stream, headers,
                                   ok);
}

void CallEI_SetURLStreamLocation(ZQ_Object* handle, uint16_t stream, const EI_Text* url,
                                 int32_t location_kind) {
  // Nothing is returned, so a caller cannot learn from this call whether the location reached an
  // engine.
  Call<void>(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::SetURLStreamLocation,
             stream, url, location_kind);
}

EI_URLStreamBuffer* CallEI_WriteURLStreamData(ZQ_Object* handle, uint16_t stream,
                                              EI_URLStreamBuffer* buffer) {
  // Without an entry point the answer is null, not the buffer that was passed in; a caller that
  // overwrites its only pointer with the result loses that buffer.
  return Call<EI_URLStreamBuffer*>(handle, &EI_Interface::url_stream,
                                   &EI_URLStreamFunctions::WriteURLStreamData, stream, buffer);
}

void CallEI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status,
                           int32_t http_status) {
  // The two status values are both 32-bit integers and must keep this order: the stream's status
  // first, then the HTTP one.
  Call<void>(handle, &EI_Interface::url_stream, &EI_URLStreamFunctions::CloseURLStream, stream,
             status, http_status);
}

// ---- Persistent data, keys, mouse ----

void CallEI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t status,
                                 int32_t value) {
  // Request, status and value share one type, so their order is held only by this line and the
  // callers.
  Call<void>(handle, &EI_Interface::persistent_data,
             &EI_PersistentDataFunctions::NotifyPersistentData, request, status, value);
}

void CallEI_CancelKeyInput(ZQ_Object* handle) {
  Call<void>(handle, &EI_Interface::key, &EI_KeyFunctions::CancelKeyInput);
}

int32_t CallEI_KeyEvent(ZQ_Object* handle, const void* key, int32_t type) {
  // The key travels as an untyped pointer, so the compiler cannot check that it points to the
  // record the entry point expects.
  return Call<int32_t>(handle, &EI_Interface::key, &EI_KeyFunctions::KeyEvent, key, type);
}

int32_t CallEI_KeyPressEvent(ZQ_Object* handle, const void* key) {
  return Call<int32_t>(handle, &EI_Interface::key, &EI_KeyFunctions::KeyPressEvent, key);
}

void CallEI_EndKeyInput(ZQ_Object* handle, const EI_Text* text) {
  // The text pointer is passed on as given, null included.
  Call<void>(handle, &EI_Interface::key, &EI_KeyFunctions::EndKeyInput, text);
}

int32_t CallEI_MouseEvent(ZQ_Object* handle, int32_t x, int32_t y, int32_t type) {
  // The coordinates come before the event type; all three are plain integers and would swap
  // unnoticed.
  return Call<int32_t>(handle, &EI_Interface::mouse, &EI_MouseFunctions::MouseEvent, x, y, type);
}

int32_t CallEI_HitTest(ZQ_Object* handle, int32_t x, int32_t y) {
  // A miss and a missing player both give 0 if the engine answers 0 for a miss.
  return Call<int32_t>(handle, &EI_Interface::mouse, &EI_MouseFunctions::HitTest, x, y);
}

// ---- Sound ----

void CallEI_SetDeviceSoundTypes(ZQ_Object* handle, int32_t count, const EI_Text* types,
                                uint16_t flag) {
  // The count must not exceed the entries behind types, since the array's size is not known here.
  Call<void>(handle, &EI_Interface::sound, &EI_SoundFunctions::SetDeviceSoundTypes, count, types,
             flag);
}

int32_t CallEI_SetStreamSoundFormat(ZQ_Object* handle, const void* format, const void* layout) {
  // Format and layout are both untyped, so exchanging them would compile; format goes first.
  return Call<int32_t>(handle, &EI_Interface::sound, &EI_SoundFunctions::SetStreamSoundFormat,
                       format, layout);
}

void CallEI_SoundBufferCompleted(ZQ_Object* handle) {
  Call<void>(handle, &EI_Interface::sound, &EI_SoundFunctions::SoundBufferCompleted);
}

void CallEI_ResetStreamSound(ZQ_Object* handle) {
  Call<void>(handle, &EI_Interface::sound, &EI_SoundFunctions::ResetStreamSound);
}

void CallEI_NotifyDeviceSoundStatus(ZQ_Object* handle, int32_t status) {
  Call<void>(handle, &EI_Interface::sound, &EI_SoundFunctions::NotifyDeviceSoundStatus, status);
}

// ---- Fonts and MIME types ----

int32_t CallEI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  // A result of 0 may come from the engine or from an absent font table.
  return Call<int32_t>(handle, &EI_Interface::font, &EI_FontFunctions::SetVectorFontData, data,
                       length);
}

void CallEI_SetDeviceFontNames(ZQ_Object* handle, const EI_Text* sans, const EI_Text* serif,
                               const EI_Text* typewriter) {
  // The three names differ only by position: sans, serif, then typewriter.
  Call<void>(handle, &EI_Interface::font, &EI_FontFunctions::SetDeviceFontNames, sans, serif,
             typewriter);
}

int32_t CallEI_AddFontFile(ZQ_Object* handle, const EI_Text* path) {
  return Call<int32_t>(handle, &EI_Interface::font, &EI_FontFunctions::AddFontFile, path);
}

int32_t CallEI_SetImageMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  // The image and video wrappers differ only in the slot they name, so a copy of one must change
  // the slot as well as the function name.
  return Call<int32_t>(handle, &EI_Interface::mime_type, &EI_MimeTypeFunctions::SetImageMimeTypes,
                       count, types);
}

int32_t CallEI_SetVideoMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  return Call<int32_t>(handle, &EI_Interface::mime_type, &EI_MimeTypeFunctions::SetVideoMimeTypes,
                       count, types);
}

// ---- Extended events ----

int32_t CallEI_PostExtendedEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts) {
  // A player without the event table stops at Slot's table test and gives 0 here, the same as for
  // a missing handle.
  return Call<int32_t>(handle, &EI_Interface::event, &EI_EventFunctions::PostExtendedEvent, count,
                       texts);
}

int32_t CallEI_NotifyFileDownload(ZQ_Object* handle, int32_t kind, int32_t first, int32_t second,
                                  int32_t download) {
  return Call<int32_t>(handle, &EI_Interface::event, &EI_EventFunctions::NotifyFileDownload, kind,
                       first, second, download);
}

// ---- Sockets and images ----

int16_t CallEI_SocketRecv(ZQ_Object* handle, int32_t socket, const void* data, void** out) {
  // The neutral answer is -1, so 0 remains an answer of the engine. In the -1 case from a missing
  // slot, *out has not been written.
  return Call<int16_t, -1>(handle, &EI_Interface::socket, &EI_SocketFunctions::SocketRecv, socket,
                           data, out);
}

void CallEI_SocketStatus(ZQ_Object* handle, int32_t socket, int32_t status) {
  Call<void>(handle, &EI_Interface::socket, &EI_SocketFunctions::SocketStatus, socket, status);
}

int16_t CallEI_SetSocketAddress(ZQ_Object* handle, int32_t socket, const void* address) {
  // -1 is given here too, so callers can treat a missing player as a failure and not as an address
  // taken with result 0.
  return Call<int16_t, -1>(handle, &EI_Interface::socket, &EI_SocketFunctions::SetSocketAddress, socket,
                           address);
}

EI_ImageDestination* CallEI_GetImageBuffer(ZQ_Object* handle, int32_t image,
                                           const EI_ImageRequest* request) {
  // A null answer means there is nowhere to put pixels, so it must be tested before the
  // destination is used.
  return Call<EI_ImageDestination*>(handle, &EI_Interface::image,
                                    &EI_ImageFunctions::GetImageBuffer, image, request);
}

void CallEI_ImageComplete(ZQ_Object* handle, int32_t image, int32_t status) {
  Call<void>(handle, &EI_Interface::image, &EI_ImageFunctions::ImageComplete, image, status);
}

int32_t CallEI_OfferMouseWheel(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta) {
  // This call goes around Slot, so only the handle is tested; the record and its tables are not
  // looked at.
  return handle ? EI_OfferMouseWheel(handle, x, y, delta) : 0;
}
