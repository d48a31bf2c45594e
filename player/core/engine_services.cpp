/*
 * Equips an engine context with a sound mixer, a URL scheme list and the dispatchers for its
 * numbered native tables, and takes the mixer down again. The results are stored in the context;
 * the only data kept here is the constant table that registration walks.
 */
#include "player/core/engine_services.h"

#include <new>

#include "player/core/native_table_dispatchers.h"
#include "player/core/sound/platform_sound.h"
#include "player/data/url_text.h"
#include "player/script/engine_context.h"

namespace {

// The registry in registration order. ORDER: the class library and ASnative
// find a table by its first entry.
const AsNativeEntry kNativeTables[] = {
    {101, ObjectProc},          {106, NumberProc},         {107, BooleanProc},
    {251, StringProc},          {252, ArrayProc},          {105, ButtonProc},
    {1, SetPropFlagsProc},      {900, MovieClipProc},      {102, CaseMapProc},
    {104, TextFieldProc},       {800, KeyProc},            {103, DateProc},
    {200, MathProc},            {110, TextFormatProc},     {253, XMLNodeProc},
    {300, XmlTokenProc},        {301, LoadVarsProc},       {400, XMLSocketProc},
    {3, ConvertProc},           {2, ClassLibraryTestProc}, {700, ColorProc},
    {11, CapabilitiesProc},     {500, SoundProc},          {113, StyleSheetProc},
    {250, IntervalProc},        {2106, SharedObjectProc},  {2200, LocalConnectionProc},
    {12, SecurityProc},         {666, StageProc},          {901, DrawingProc},
    {100, GlobalsProc},         {4, SetNativeProc},        {5, DeviceNativeProc},
    {600, SelectionProc},       {112, MovieClipLoaderProc}, {402, DataRequestProc},
    {2400, ExtendedEventsProc}, {1100, BitmapDataProc},    {1105, ColorTransformProc},
    {1106, TransformProc},
};
// Adding or dropping a row means changing kRegisteredNatives too, or the build stops here.
static_assert(sizeof(kNativeTables) / sizeof(kNativeTables[0]) ==
                  static_cast<size_t>(EngineContext::kRegisteredNatives),
              "the registry holds 40 tables");

}  // namespace

void CreateEngineServices(EngineContext* context) {
  // A mixer the context already holds is kept, but it still goes through Init below.
  if (!context->sound_mixer()) {
    void* mixer = AllocatorNew(sizeof(PlatformSound), &context->heap_allocator(), 1);
    context->set_sound_mixer(mixer ? new (mixer) PlatformSound() : nullptr);
  }
  // Read back from the context because the allocation may have failed; with a null mixer, Init is
  // skipped and setup carries on.
  if (SoundMixer* mixer = context->sound_mixer()) mixer->Init(context);
  // Alloc gives raw memory, so the object is constructed in place before GetKnownURLSchemes
  // receives it; a failed allocation stores null.
  void* schemes = context->heap_allocator().Alloc(sizeof(KnownURLSchemes));
  context->set_url_schemes(schemes ? GetKnownURLSchemes(new (schemes) KnownURLSchemes)
                                   : nullptr);
}

void DestroyEngineServices(EngineContext* context) {
  if (SoundMixer* mixer = context->sound_mixer()) {
    delete mixer;
    // Clearing the pointer makes a repeated call do nothing and lets CreateEngineServices build a
    // new mixer.
    context->set_sound_mixer(nullptr);
  }
}

void RegisterEngineNatives(EngineContext* context) {
  // Walks the array front to back, so row order is registration order.
  for (const AsNativeEntry& e : kNativeTables) context->RegisterNative(e.table, e.dispatcher);
}
