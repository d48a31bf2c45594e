// The Stage table (666): the scale mode and alignment that the render view
// keeps in one word (low 4 bits the mode, then the align bits), and the
// stage size as the last resize check computed it. A change of either
// computes the view anew.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/display/camera.h"
#include "player/runtime/text_utils.h"

namespace {

enum StageMethod : int32_t {
  kScaleModeGet = 1,
  kScaleModeSet = 2,
  kAlignGet = 3,
  kAlignSet = 4,
  kWidthGet = 5,
  kHeightGet = 7,
};

constexpr uint32_t kModeMask = 0xF;
constexpr uint32_t kAlignMask = kAlignLeft | kAlignRight | kAlignTop | kAlignBottom;
// The view is computed and the changed area collected.
constexpr int kViewCollect = 2;

// Modes 0 to 3 by number.
const char* const kModeNames[] = {"showAll", "noBorder", "exactFit", "noScale"};

// The align letters in the order they read back.
struct AlignLetter {
  char letter;
  uint32_t bit;
};
constexpr AlignLetter kAlignLetters[] = {
    {'L', kAlignLeft}, {'T', kAlignTop}, {'R', kAlignRight}, {'B', kAlignBottom}};

void SetText(NativeArgs& c, const char* text) {
  c.call->result.SetCString(c.cells, text, c.player->GetActiveSwfVersion(),
                            c.player->PlatformCodePage());
}

void SetScaleMode(NativeArgs& c) {
  if (c.argc() < 1) return;
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!text.get()) return;
  uint32_t mode = 0;
  for (uint32_t m = 1; m < sizeof(kModeNames) / sizeof(kModeNames[0]); ++m) {
    if (StrIEqual(text.get(), kModeNames[m])) mode = m;
  }
  RenderView& view = c.player->render_view();
  const uint32_t word = view.scale_and_align();
  if ((word & kModeMask) == mode) return;
  view.set_scale_and_align((word & ~kModeMask) | mode);
  c.player->UpdateView(kViewCollect, false);
}

void GetAlign(NativeArgs& c) {
  const uint32_t word = c.player->render_view().scale_and_align();
  char text[sizeof(kAlignLetters) / sizeof(kAlignLetters[0]) + 1];
  size_t n = 0;
  for (const AlignLetter& a : kAlignLetters) {
    if (word & a.bit) text[n++] = a.letter;
  }
  text[n] = 0;
  SetText(c, text);
}

void SetAlign(NativeArgs& c) {
  if (c.argc() < 1) return;
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!text.get()) return;
  uint32_t bits = 0;
  for (const char* p = text.get(); *p; ++p) {
    char ch = *p;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    for (const AlignLetter& a : kAlignLetters) {
      if (ch == a.letter) bits |= a.bit;
    }
  }
  RenderView& view = c.player->render_view();
  const uint32_t word = view.scale_and_align();
  if ((word & kAlignMask) == bits) return;
  c.player->input().ResetInputView();
  view.set_scale_and_align((word & ~kAlignMask) | bits);
  c.player->UpdateView(kViewCollect, false);
}

}  // namespace

void StageProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  switch (call->index) {
    case kScaleModeGet: {
      const uint32_t mode = c.player->render_view().scale_and_align() & kModeMask;
      SetText(c, mode < sizeof(kModeNames) / sizeof(kModeNames[0]) ? kModeNames[mode] : "");
      break;
    }
    case kScaleModeSet:
      SetScaleMode(c);
      break;
    case kAlignGet:
      GetAlign(c);
      break;
    case kAlignSet:
      SetAlign(c);
      break;
    case kWidthGet:
      call->result.SetInt(c.cells, c.player->event_queue().stage_size().width);
      break;
    case kHeightGet:
      call->result.SetInt(c.cells, c.player->event_queue().stage_size().height);
      break;
    default:
      // The size setters and displayState do nothing.
      break;
  }
}
