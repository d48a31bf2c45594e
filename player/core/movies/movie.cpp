#include "player/core/movies/movie.h"

#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/movies/inflate_record.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/port_services.h"
#include "player/script/as_name.h"
#include "player/script/as_object_ref.h"
#include "player/script/constant_pool.h"
#include "player/script/engine_context.h"

namespace {

constexpr uint32_t kConstantPoolBuckets = 11;
constexpr uint32_t kExportBuckets = 7;
constexpr uint32_t kImportBuckets = 31;
constexpr uint32_t kFontBuckets = 7;

Allocator* SmallAllocatorOf(EngineContext* context) {
  return context ? context->SmallObjectAllocator() : nullptr;
}

// A movie outside a player frees its characters with nobody to tell.
class DetachedDefinitionHost : public DefinitionHost {};

void FreeEntry(CharacterEntry* entry, void* host) {
  FreeCharacterEntry(entry, true, static_cast<DefinitionHost*>(host));
}

void ReleaseConstantPool(uintptr_t value, void*) {
  ConstantPool::Release(reinterpret_cast<ConstantPool*>(value));
}

// The import table's values are links to libraries, one count each.
void ReleaseImportLink(uintptr_t value, void*) {
  LibraryLink::Release(reinterpret_cast<LibraryLink*>(value));
}

void MaterializeSharedPool(uintptr_t value, void*) {
  if (ConstantPool* pool = reinterpret_cast<ConstantPool*>(value)) pool->MaterializeIfShared();
}

}  // namespace

void MovieRef::Release(MovieRef* ref, Allocator* allocator) {
  if (!ref || --ref->count > 0) return;
  if (allocator) allocator->Free(ref);
}

Movie::Movie(EngineContext* engine_context, bool real_movie)
    : Timeline(engine_context),
      sound_loader(nullptr),
      sound_status(nullptr),
      load_bytes{0, 0},
      movie_flags(0),
      url(SmallAllocatorOf(engine_context)),
      requested_url(SmallAllocatorOf(engine_context)),
      total_length(0),
      header_bytes(0),
      header{},
      frames_loaded(0),
      scan_position(0),
      frame_rect{0, 1440, 0, 1440},
      frame_size_multiplier(1),
      frame_rate(0),
      frame_interval(1),
      script_data(nullptr),
      swf_version(0),
      jpeg_tables(nullptr),
      import_wait(-1),
      import_body(nullptr),
      owner_player(nullptr),
      next_movie(nullptr),
      constant_pools(engine_context, kConstantPoolBuckets),
      load_request_id(0),
      movie_ref(nullptr),
      library_link(nullptr),
      data_target(AsValue::Undefined()),
      export_table(engine_context, kExportBuckets),
      import_table(engine_context, kImportBuckets),
      font_table(engine_context, kFontBuckets),
      load_text(nullptr),
      non_swf_received(0),
      reset_word(0),
      expected_total(-1),
      load_flags(0),
      sound_object(nullptr),
      spare_word(0),
      receive_buffer(nullptr),
      receive_capacity(0),
      receive_bytes(0),
      receive_expected_total(-1),
      content_type(kContentUndecided),
      next_receive(nullptr),
      data_buffer(nullptr),
      data_buffer_length(0),
      data_buffer_capacity(0),
      image_request(nullptr),
      inflate(nullptr),
      pending_load_init(nullptr),
      font_file(nullptr),
      receive_ring(nullptr),
      image_scale_factor(0),
      stream_start_time(-1),
      load_received(0),
      own_max_recursion(-1),
      own_timeout_ms(-1),
      own_time_run(0),
      own_time_ms(0) {
  // Export and font names compare without case; the tables own their keys.
  export_table.SetFlags(HashTable::kOwnsKeys, true);
  font_table.SetFlags(HashTable::kOwnsKeys, true);
  root_movie = this;
  ScopeEpoch::Bump();
  reader.SetOwner(this);
  movie_flags = kMovieOwnsData | (real_movie ? uint32_t{kMovieRealMovie} : 0u);
  Reset();
}

Movie::~Movie() {
  if (sound_status) {
    SoundStreamLoader::FreeStatus(sound_status, HeapAllocator());
    sound_status = nullptr;
  }
  ClearPendingLoadInit();
  // What its code left queued goes with it (its context is still set).
  if (owner_player) owner_player->net().ReleaseWorkOf(this);
  Reset();
  if (movie_ref) {
    movie_ref->movie = nullptr;
    MovieRef::Release(movie_ref, HeapAllocator());
    movie_ref = nullptr;
  }
  if (owner_player) owner_player->movies().ForgetMovie(this);
  if (font_file && owner_player) owner_player->host().CloseFile(font_file);
  font_file = nullptr;
  data_target.Release(SmallAllocatorOf(context));
  export_table.Clear();
  DetachLibraryLink();
  ReleaseImportLinks();
  font_table.Clear();
  constant_pools.Clear();
  // The timeline part goes last and reaches the player through its root
  // movie: its links to the player are dropped here, while this movie
  // still exists.
  if (owner_player) {
    owner_player->ForgetTimeline(this);
    owner_player->RemoveTimelineFromDisplay(this);
  }
  root_movie = nullptr;
  ScopeEpoch::Bump();
}

Allocator* Movie::HeapAllocator() const {
  return context ? &context->heap_allocator() : nullptr;
}

Allocator* Movie::LoadAllocator() const {
  return context ? context->DecodeAllocator() : nullptr;
}

void Movie::FreeBlock(void* block) const {
  // Load buffers come from the decode allocator through AllocatorNewArray;
  // the global delete finds their allocator.
  if (block) ::operator delete[](block);
}

void Movie::RemoveOwnInstance() {
  if (!display_list || !own_instance) return;
  if (own_instance->CharacterTypeOrNone() == kCharacterLoadedMovie) {
    // The container of a movie loaded into a clip keeps the clip's place
    // and owns this movie: removing it would destroy the movie under its
    // own reset. Only what the movie placed in it goes.
    display_list->EmptyInstance(own_instance);
    return;
  }
  CharacterInstance* parent = own_instance->parent ? own_instance->parent : display_list->root();
  display_list->RemoveObject(parent, own_instance->depth);
}

void Movie::FreeDictionaryEntries() {
  DetachedDefinitionHost detached;
  DefinitionHost* host = owner_player ? static_cast<DefinitionHost*>(owner_player) : &detached;
  dictionary.TakeAll(&FreeEntry, host);
}

void Movie::ClearDictionary() {
  RemoveOwnInstance();
  // New content starts a new display account (a refused one stays with
  // what the old content placed).
  if (display_list) display_list->accounts().Forget(this);
  // Aliases of importers stop naming the entries before they go.
  DetachLibraryLink();
  FreeDictionaryEntries();
  if (inflate) {
    InflateRecord::Destroy(inflate);
    inflate = nullptr;
  }
  export_table.Clear();
  ReleaseImportLinks();
  font_table.Clear();
  reader.Seek(first_tag_position);
  current_frame = -1;
  frame_label = nullptr;
  SetFlag(kTimelineEnded, false);
  FreeJpegTables();
}

void Movie::ReleaseData() {
  // Code that still points into the data keeps it.
  if (script_data) return;
  StopStreamSound();
  if (TestMovieFlag(kMovieOwnsData) && reader.data()) {
    uint8_t* owned = const_cast<uint8_t*>(reader.data());
    if (owned == receive_buffer) receive_buffer = nullptr;
    FreeBlock(owned);
  }
  reader.Rebase(nullptr, reader.upper_limit(), reader.lower_limit());
  SetMovieFlag(kMovieOwnsData, true);
}

void Movie::Reset() {
  CorePlayer* p = owner_player;
  if (p) p->net().CancelMovieStreams(this);
  // The host's stream that fed the data ends: the room it was handed for
  // its next bytes goes with the data below.
  if (load_stream_id != 0) {
    if (p) p->net().CancelMovieHostStream(load_stream_id);
    load_stream_id = 0;
  }
  ClearDictionary();
  bool freed = false;
  MovieDataRefs::Release(&script_data, 0, &freed, HeapAllocator());
  if (TestMovieFlag(kMoviePreinstalledClass | kMovieRealMovie)) {
    // Constant pools held elsewhere stop pointing into the data, which may
    // go now or with the last code that still runs out of it.
    constant_pools.ForEach(&MaterializeSharedPool, nullptr);
    // Functions whose code lies in the data take copies of it (not while
    // the player goes). What still points into it afterwards (the frame of
    // a call that runs, a function that found no memory for its copy)
    // keeps the data: the last of them frees it when the movie owned it.
    if (script_data && p && !p->stopping() && !p->IsBeingDestroyed()) {
      MovieDataRefs::DetachFunctions(&script_data, HeapAllocator());
    }
    ReleaseData();
  }
  script_data = nullptr;
  Timeline::Reset();
  script_object.ClearProperties();
  SetMovieFlag(kMovieHeaderParsed | kMovieResetClears10 | kMovieScriptStopped, false);
  header_bytes = 0;
  total_length = -1;
  frames_loaded = -1;
  scan_position = 0;
  SetMovieFlag(kMovieConfirmedSwf, false);
  receive_expected_total = -1;
  content_type = kContentUndecided;
  SetMovieFlag(kMovieCompressed, false);
  ReleaseImageRequest();
  ReleaseLoadBuffers();
  constant_pools.ForEach(&ReleaseConstantPool, nullptr);
  constant_pools.Clear();
  durations[0].SetZero();
  durations[1].SetZero();
  if (load_text) {
    if (Allocator* a = SmallAllocatorOf(context)) a->Free(load_text);
    load_text = nullptr;
  }
  non_swf_received = 0;
  reset_word = 0;
  stream_start_time = -1;
  load_received = 0;
  // A new movie here reads its own tag.
  own_max_recursion = -1;
  own_timeout_ms = -1;
  own_time_run = 0;
  own_time_ms = 0;
  if (sound_object) {
    sound_object->Release();
    sound_object = nullptr;
  }
  expected_total = -1;
  SetMovieFlag(kMovieResetClears20000, false);
  load_flags = 0;
  SetMovieFlag(kMovieValidated | kMovieHeaderChecked | kMovieDataCorrupt | kMovieLibraryFailed, false);
}

int32_t Movie::GetSwfVersion() const {
  if (swf_version != 0) return swf_version;
  const Timeline* parent = nullptr;
  if (!ParentTimeline(&parent)) return 9;
  const Movie* parent_movie = parent ? parent->root_movie : nullptr;
  if (parent_movie && parent_movie->swf_version >= 6) return parent_movie->swf_version;
  return 0;
}

bool Movie::GetFrameSizePixels(int32_t* width, int32_t* height) const {
  if (load_status != 0 || !TestMovieFlag(kMovieHeaderParsed)) return false;
  // Differences of untrusted twips can pass 32 bits.
  const int64_t w = (int64_t{frame_rect.xmax} - frame_rect.xmin) / 20;
  const int64_t h = (int64_t{frame_rect.ymax} - frame_rect.ymin) / 20;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool Movie::IsLevelZero() const {
  return owner_player && owner_player->movies().level_zero() == this;
}

void Movie::SetContentType(int32_t* out, int32_t type, LoadRequest* request) {
  *out = type;
  if (!request) return;
  int32_t kind = 0;
  if (type == kContentSwf) {
    kind = 1;
  } else if (type == kContentClipData) {
    kind = 2;
  } else if (type == kContentSound || type == kContentSoundAccepted) {
    kind = 3;
  }
  SetRequestStreamKind(request, kind);
}

void Movie::SetPendingLoadInit(PendingLoadInit* record) {
  pending_load_init = record;
  if (owner_player) owner_player->movies().level_list().set_load_init_pending(true);
}

void Movie::ClearPendingLoadInit() {
  PendingLoadInit* record = pending_load_init;
  if (!record) return;
  pending_load_init = nullptr;
  if (record->object) record->object->Unhold();
  Allocator* heap = HeapAllocator();
  if (heap) {
    if (record->text) heap->Free(record->text);
    heap->Free(record);
  }
}

MovieRef* Movie::GetMovieReference() {
  if (movie_ref) return movie_ref;
  Allocator* heap = HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(MovieRef)) : nullptr;
  if (!block) return nullptr;
  movie_ref = static_cast<MovieRef*>(block);
  movie_ref->movie = this;
  movie_ref->count = 1;
  return movie_ref;
}

LibraryLink* Movie::GetLibraryLink() {
  if (library_link) return library_link;
  void* block = AllocatorNew(sizeof(LibraryLink), HeapAllocator(), 1);
  if (!block) return nullptr;
  library_link = new (block) LibraryLink{this, 1};
  return library_link;
}

void Movie::DetachLibraryLink() {
  if (!library_link) return;
  library_link->movie = nullptr;
  LibraryLink::Release(library_link);
  library_link = nullptr;
}

void Movie::ReleaseImportLinks() {
  import_table.ForEach(&ReleaseImportLink, nullptr);
  import_table.Clear();
}

Movie* Movie::NewInPlayer(CorePlayer* player) {
  void* block = AllocatorNew(sizeof(Movie), player->HeapAllocator(), 1);
  if (!block) return nullptr;
  Movie* movie = new (block) Movie(player->GetEngineContext(), false);
  movie->owner_player = player;
  movie->display_list = player->display_list();
  movie->script_object.SetPlayer(player);
  return movie;
}

void Movie::Delete(Movie* movie) {
  if (!movie) return;
  movie->~Movie();
  ::operator delete(static_cast<void*>(movie));
}

void Movie::DestroyDataMovie(Movie* movie) {
  if (!movie || !movie->CarriesData()) return;
  if (AsObject* object = movie->data_target.GetObject()) object->Unhold();
  movie->data_target.Release(SmallAllocatorOf(movie->context));
  delete movie;
}

void Movie::ReportCorruptData() {
  if (FailsOnlyItsLoad()) {
    FailCorruptData();
    return;
  }
  if (owner_player) owner_player->FatalError(EngineError::CorruptData());
}

void Movie::FailCorruptData() {
  // Every reader that meets the data again reports it again: said once.
  if (DataCorrupt()) return;
  SetMovieFlag(kMovieDataCorrupt, true);
  // A load still running fails as corrupt data (CorePlayer::CompleteLoad);
  // the timelines stop at their next tag (Timeline::DoTag). The walker that
  // met the data may be inside one of them: nothing here goes.
  load_status = -1;
  SetFlag(kTimelinePlaying, false);
  PortLog(kLogError, "Movie::FailCorruptData() corrupt movie data in %s: that movie stops, the player plays on\n",
          url.full_text().c_str());
}

void Movie::FailDisplay() {
  SetMovieFlag(kMovieDataCorrupt, true);
  load_status = -1;
  SetFlag(kTimelinePlaying, false);
  RemoveOwnInstance();
}

bool Movie::TagsWhole() {
  const uint8_t* base = data();
  if (DataCorrupt() || !base) return !DataCorrupt();
  SwfReader tags;
  tags.Attach(this, base, first_tag_position, GetSwfVersion(), data_length, 0);
  for (;;) {
    const int code = tags.NextTag(data_length);
    // The reader reported a malformed tag, or one that runs past the data.
    if (code == SwfReader::kTagMalformed) return false;
    if (code <= 0) break;
    tags.SkipToTagEnd();
  }
  return !DataCorrupt();
}

bool Movie::IsAwaitingData() const {
  // A load stream still feeds the data until the load completes.
  return load_stream_id != 0 && !TestMovieFlag(kMovieLoadCompleted);
}

void Movie::ApplyVersion() {
  const int32_t before = GetSwfVersion();
  swf_version = header[3];
  SetMovieFlag(kMovieCaseSensitive, swf_version > 6);
  ApplyVersionToUrl(before);
}

void Movie::ReportError(EngineError code) {
  if (owner_player) owner_player->ReportError(code);
}
