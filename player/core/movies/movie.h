// A timeline that owns a whole SWF file or other loaded data: the load
// buffers and load state, the header values, the character dictionary, the
// export, import and font tables, and the links to its player.
//
// Every level of a player is a Movie (level 0 is embedded in CorePlayer);
// movies are also made for loads into clips, data loads, class-library and
// font movies and media wrapped into SWF. The movie's data is what its
// reader points at; it is kept while sprites and functions read from it.
//
// Loading (movie_loading.cpp): bytes come all at once from memory or
// progressively from a host URL stream that writes into buffers the movie
// hands out. The first bytes decide what the data is; a compressed movie is
// inflated as it arrives; the header is parsed and complete frames counted
// after each arrival, so that playback starts before the end of the file.
#ifndef PLAYER_CORE_MOVIE_H_
#define PLAYER_CORE_MOVIE_H_

#include <cstddef>
#include <cstdint>

#include "player/core/movies/timeline.h"
#include "player/data/url.h"
#include "player/display/character_entry.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/int_rect.h"
#include "player/script/as_value.h"
#include "player/script/swf_data_owner.h"

class AsObjectRef;
class CorePlayer;
struct ImageRequest;
class LoadRequest;
class SoundStreamLoader;
struct ClipLoaderRecord;
struct InflateRecord;
class JPEGDecoder;
struct MovieDataRefs;
class SecurityContext;
struct SecurityRequest;
struct SoundStreamStatus;

// Movie flags.
enum MovieFlag : uint32_t {
  kMovieOwnsData = 0x1,
  kMovieHeaderParsed = 0x2,
  kMoviePreinstalledClass = 0x4,
  kMovieRealMovie = 0x8,
  kMovieResetClears10 = 0x10,
  kMovieFirstFrameShown = 0x20,
  kMovieCaseSensitive = 0x40,       // SWF version above 6
  kMovieAwaitingPolicy = 0x80,
  kMovieCompletionDeferred = 0x100,
  kMovieImportLibrary = 0x200,
  kMovieImportBinding = 0x400,
  // Corrupt data was met in the movie (not level 0's own): it failed alone,
  // and nothing reads its tags again until new content replaces it.
  kMovieDataCorrupt = 0x800,
  // A library whose load ended without the whole movie (the host's close
  // failed, the bytes were no movie or stopped short): an import waiting
  // for it ends, binding nothing.
  kMovieLibraryFailed = 0x1000,
  kMoviePolicyFileLoad = 0x2000,
  kMovieLoadCompleted = 0x4000,
  kMovieSoundsOff = 0x8000,
  kMovieInternal = 0x10000,
  kMovieResetClears20000 = 0x20000,
  kMovieConfirmedSwf = 0x40000,
  kMovieReceiveBuffer = 0x80000,
  kMovieCompressed = 0x100000,
  kMovieOwnsNextReceive = 0x200000,
  kMovieValidated = 0x400000,
  kMovieHeaderChecked = 0x800000,
  kMovieLoadInitSent = 0x1000000,
  kMovieScript3Stopped = 0x2000000,
  // Made for a data load or a policy file (PlayerNet::MakeDataMovie): it
  // carries that load's bytes, is never played, and goes with its load.
  kMovieDataCarrier = 0x4000000,
  // Its script was stopped for good (a movie without device trust past a
  // limit): none of its code runs again; a new load into it clears it.
  kMovieScriptStopped = 0x8000000,
};

// What the bytes of a load are.
enum MovieContentType : int32_t {
  kContentUndecided = 0,
  kContentSwf = 1,        // or the bytes of a data load into a script object
  kContentClipData = 2,   // other data for a clip: decoded as an image
  kContentSound = 4,      // sound data of a Sound object load
  kContentSoundAccepted = 8,
  kContentMp3Stream = 16,
  kContentMoreData = -1,  // DetermineContentType: not enough bytes yet
  kContentBadVersion = 128,
};

// Load request flags, as copied into the movie.
enum MovieLoadFlag : uint32_t {
  kLoadPolicyFile = 0x20,
  kLoadIntoObject = 0x80,
  kLoadStreamingSound = 0x800,
  kLoadSoundObject = 0x1000,
};

// The receive buffers of a streaming-sound load: only buffers the host is
// not writing into are in the array.
struct ReceiveRing {
  static constexpr int32_t kBufferSize = 16384;
  static constexpr int32_t kSmallCount = 4;
  static constexpr int32_t kLargeCount = 8;
  // Announced sizes above this get the larger ring.
  static constexpr int32_t kLargeAbove = 0x40000;

  uint8_t** buffers;
  int32_t buffer_size;
  int32_t count;
  int32_t read_index;
  int32_t write_index;
  uint8_t* filling;         // the buffer the host writes into
  void* waiting_request;    // host request record to resume when one frees up
};

// A shared {movie, count} record through which others refer to a movie
// weakly.
struct MovieRef {
  Movie* movie;
  int32_t count;

  static void Release(MovieRef* ref, Allocator* allocator);
};

// A load notification still to be delivered: the held object and a text.
struct PendingLoadInit {
  AsObject* object;  // held
  char* text;
};

class Movie final : public Timeline, public SwfDataOwner {
 public:
  // The file length of a movie the engine takes, and of other loaded data:
  // larger headers are refused before anything is allocated.
  static constexpr int32_t kMaxMovieBytes = 0x10000000;
  // Frames loaded once every byte is present.
  static constexpr int32_t kAllFramesLoaded = 16000;
  static constexpr int32_t kFirstReceiveCapacity = 8192;
  static constexpr int32_t kLaterReceiveCapacity = 8192;
  static constexpr int32_t kDataBufferStart = 16384;
  static constexpr int32_t kObjectDataSlack = 513;
  // The load status of a load that brought in more than its bound, or that
  // the heap had no room for.
  static constexpr int32_t kLoadTooBig = -7;

  Movie(EngineContext* context, bool real_movie);
  ~Movie();

  // Back to the empty state: dictionary, tables, data (when nothing reads
  // it any more) and load buffers go.
  void Reset();
  void ClearDictionary();
  void SetMovieFlag(uint32_t bits, bool on) {
    movie_flags = on ? (movie_flags | bits) : (movie_flags & ~bits);
  }
  bool TestMovieFlag(uint32_t bits) const { return (movie_flags & bits) != 0; }
  // A carrier of a data load, whatever its target became (a target gone
  // leaves it undefined).
  bool CarriesData() const {
    return TestMovieFlag(kMovieDataCarrier) || data_target.GetType() != AsValue::kTypeUndefined;
  }

  // The SWF version; while unknown, 9 for a movie that is not placed inside
  // a clip, else the version of the clip's movie when that is 6 or more.
  int32_t GetSwfVersion() const;
  // The frame size in whole pixels; false (outputs untouched) while the
  // header is not parsed or after a load error.
  bool GetFrameSizePixels(int32_t* width, int32_t* height) const;
  bool IsLevelZero() const;
  void SetContentType(int32_t* out, int32_t type, LoadRequest* request);
  void SetExpectedTotal(int32_t n) { expected_total = receive_expected_total = n; }
  void NoteFinalLocation() {
    SetMovieFlag(kMovieAwaitingPolicy, true);
    SetMovieFlag(kMovieCompletionDeferred, false);
  }
  void SetPendingLoadInit(PendingLoadInit* record);
  PendingLoadInit* GetPendingLoadInit() const { return pending_load_init; }
  void ClearPendingLoadInit();
  SoundStreamLoader* GetSoundStreamLoader() const { return sound_loader; }
  // A receive buffer the converter is done with goes back to the ring; a
  // host stream waiting for a buffer continues into it.
  void ReturnRingBuffer(uint8_t* buffer, int32_t stream_id);
  // The waiting host stream continues into the buffer being filled.
  void ResumeRingStream(void* request);
  MovieRef* GetMovieReference();
  // The link importers hold to this movie as a library (made on first use,
  // one count for the caller to take); null without memory. It is cleared
  // when the dictionary goes.
  LibraryLink* GetLibraryLink();
  // The import table lets go of its libraries' links and empties.
  void ReleaseImportLinks();
  // A movie of the player's made in its heap, not one of its levels: its
  // owner is the player and it belongs to the player's display list; null
  // without memory. Delete destroys and frees it.
  static Movie* NewInPlayer(CorePlayer* player);
  static void Delete(Movie* movie);
  // Destroys and frees a movie that served a data load (nothing for any
  // other movie).
  static void DestroyDataMovie(Movie* movie);
  // A private movie sharing this one's loaded data, for a clip that needs
  // its own copy of a loaded movie; null while too little has arrived or
  // without memory.
  Movie* NewPrivateCopy();

  // ---- Header check and content sniffing ----
  int32_t DetermineContentType(LoadRequest* request);
  int PeekUseNetwork(const uint8_t* after_header, int32_t length) const;

  // ---- Loading ----
  uint8_t* PrepareReceiveBuffer(int32_t announced, int32_t* capacity);
  uint8_t* TakeStreamData(LoadRequest* request, uint8_t** write_pointer, int32_t count,
                          int32_t* capacity);
  uint8_t* AppendLoadData(LoadRequest* request, uint8_t** write_pointer, int32_t count,
                          int32_t* capacity);
  bool TakeHeader();
  bool InflateMore(const uint8_t* input, int32_t length);
  // The most bytes this load may bring in to be kept: a policy file's own
  // bound, else the player's load bound; 0 for a load that keeps nothing
  // whole (a sound streamed through the ring) or that the host gave the
  // player to play (level 0's movie, which keeps its own fatal path).
  int64_t LoadBound() const;
  // Whether `total` bytes stay within the bound; else the load fails
  // (status kLoadTooBig) with a log line naming where it was found.
  bool WithinLoadBound(int64_t total, const char* where);
  void ReleaseLoadBuffers();
  bool LoadFromMemory(uint8_t* data, int32_t length, int mode);
  void StartFromHeaderBytes(const uint8_t* data);
  bool SetData(const uint8_t* data, int32_t length);
  void ProcessHeader();
  void SetBytesLoaded();
  void SetBytesTotal(int32_t n);
  // A new UTF-8 text of the data received for a script object, or null.
  char* GetLoadedText(bool url_decode);
  // Load modes of LoadFromMemory.
  static constexpr int kLoadShare = 0;   // the caller's buffer, not owned
  static constexpr int kLoadCopy = 1;
  static constexpr int kLoadAdopt = 10;  // the caller's buffer, owned from now

  // Shows the first frame once enough of the movie is there (level 0 then
  // starts the player).
  void ShowFirstFrame();
  // The load completed: data loads parse their header, then the first frame.
  void OnLoadComplete(bool no_first_frame);
  // A chunk arrived: the header and complete frames, then the first frame.
  void OnDataArrived();
  // ---- The end of a load (load_completion.cpp) ----
  // The stream ended: the received bytes settle into the movie's data by
  // content type, the total is known, a received SWF is validated (an
  // attachment fails with load status -6).
  void EndOfData(LoadRequest* request);
  // Delivers the result to the target (swf_version: the running code's). A
  // success while a policy answer is pending waits for FinishWhenAllowed.
  // A data load's carrier movie is destroyed here.
  void FinishLoad(bool success, int swf_version);
  // The policy answer: a deferred success finishes, a denial fails.
  void FinishWhenAllowed(bool allowed);
  // The MovieClipLoader registration kept for "onLoadInit" (an older one
  // goes); the record itself is freed.
  void HandOverClipLoader(ClipLoaderRecord* loader);
  // A new NUL-terminated copy of the data's bytes, or null.
  char* CopyLoadedBytes(Allocator* allocator) const;

  // ---- Imports (tag_dispatcher.cpp) ----
  // Whether nothing holds the movie back for an import library; a library
  // that became ready is bound on the way.
  bool CheckImportsReady();
  // Complete, and itself waiting for no library.
  bool IsImportSourceReady();
  // ---- Exports and imports (exports_imports.cpp) ----
  // Decides whether this importer may take the exporter's symbols (at once
  // for missing contexts and SWF 5 importers, else through the player's
  // import request), then binds.
  void CheckImportPermission(Movie* exporter);
  // The answer of the import request; a gone exporter binds nothing.
  void OnImportPermission(Movie* exporter, bool allowed);
  // The policy layer's answer to an import's question, and the release of
  // the exporter reference the question holds.
  static void ImportPermissionDecided(SecurityRequest* check, bool allowed);
  static void ReleaseExporterRef(SecurityRequest* check);
  // Releases the actions held back during the wait, binds the imported
  // names when allowed, and ends the wait.
  void ImportBind(Movie* exporter, bool allowed);
  // The entry exported under the name: this movie's, from SWF 6 those of
  // the movies it imports from, then the host movie's; null when none.
  CharacterEntry* FindExportedCharacter(const char* name);

  // ---- Dictionary (movie_dictionary.cpp) ----
  // A new entry, or null when the id is defined already or memory runs out.
  CharacterEntry* CreateCharacter(uint16_t id);
  // The entry with the id, through import aliases; null when none.
  CharacterEntry* FindCharacter(uint16_t id) const;
  // Unlinks and frees every unused entry of the id.
  void RemoveCharacter(uint16_t id);
  // Frees an entry and what it owns; without force a used entry stays.
  bool FreeCharacter(CharacterEntry* entry, bool force);
  // Purges the pixels of every bitmap that is not locked.
  void PurgeBitmaps();
  // The font entered under the name (any case) and the style bits.
  CharacterEntry* FindFont(const char* name, uint32_t style);

  // ---- Font files (font_files.cpp) ----
  // Every DefineFont2/3 font of an uncompressed SWF 7 host file into the
  // dictionary and font table; true when one was loaded, the file then
  // staying open in font_file (one file per movie). False otherwise, the
  // file closed.
  bool LoadFontFile(const char* path);
  // One font whose tag body of body_length bytes starts at the file
  // position; nothing of it remains when it fails.
  bool ReadFileFont(void* file, uint32_t position, int code, uint32_t body_length);
  // The shape record of a file font's glyph, read on first use and kept in
  // the font's glyph cache: the caller may use the block until the next
  // call for the same font. Out-of-order offsets or offsets into the code
  // table report corrupt data (3) through the player.
  bool LoadFileGlyph(CharacterEntry* entry, uint32_t index, const uint8_t** block,
                     uint32_t* length);

  // ---- Version and security context of a load ----
  void AssignSecurityContext(int use_network);
  // The context of the movie's own URL as its load makes it: the sandbox
  // by its location kind (and use_network for a local file), the domains
  // by its version. One reference, or null.
  SecurityContext* OwnURLContext(int use_network);
  void ApplyVersion();

  // ---- SwfDataOwner ----
  // Corrupt data met by any reader: level 0's own movie stops the player;
  // any other fails alone (FailCorruptData).
  void ReportCorruptData() override;
  bool IsAwaitingData() const override;
  // This movie (not level 0's own) fails, once, with one log line: its
  // timelines stop where they are and read no more of its data, a load
  // still running fails as corrupt data, and an import from it binds
  // nothing.
  void FailCorruptData();
  // This movie (not level 0's own) was refused on the display: it stops as
  // for corrupt data, without that line, and what it placed in a clip goes
  // (a level's movie goes with its level: CorePlayer::FailMoviesOverDisplay).
  void FailDisplay();
  bool DataCorrupt() const { return TestMovieFlag(kMovieDataCorrupt); }
  // Whether every tag of the movie's own tag stream is whole up to its End
  // tag or the end of its data; a walk that meets a malformed tag reports
  // it. False for a movie found corrupt before.
  bool TagsWhole();

  // The movie's data as its reader sees it.
  const uint8_t* data() const { return reader.data(); }
  Allocator* HeapAllocator() const;

  // ---- Fields, in their order ----
  SoundStreamLoader* sound_loader;
  SoundStreamStatus* sound_status;
  uint8_t load_bytes[2];            // used when a load completes
  uint32_t movie_flags;
  URL url;
  URL requested_url;
  int32_t total_length;             // file length; -1 after a reset
  int32_t header_bytes;             // 0 to 8
  uint8_t header[8];
  int32_t frames_loaded;            // -1 after a reset
  int32_t scan_position;
  IntRect frame_rect;               // twips
  int32_t frame_size_multiplier;
  int32_t frame_rate;               // 16.16 frames per second
  int32_t frame_interval;           // milliseconds per frame
  MovieDataRefs* script_data;
  int32_t swf_version;              // 0 while unknown
  JPEGDecoder* jpeg_tables;        // from the first JPEGTables tag, or null
  int32_t import_wait;              // -1: none
  const uint8_t* import_body;
  CorePlayer* owner_player;
  Movie* next_movie;
  HashTable constant_pools;         // action record address -> ConstantPool
  uint16_t load_request_id;
  MovieRef* movie_ref;
  LibraryLink* library_link;        // this movie's own count, or null
  AsValue data_target;
  CharacterDictionary dictionary;
  CStringHashTable export_table;
  HashTable import_table;           // link -> link (LibraryLink, one count)
  CStringHashTable font_table;
  char* load_text;
  int32_t non_swf_received;
  int32_t reset_word;
  int32_t expected_total;
  uint32_t load_flags;
  AsObjectRef* sound_object;
  FixedNumber durations[2];
  int32_t spare_word;
  uint8_t* receive_buffer;
  int32_t receive_capacity;
  int32_t receive_bytes;
  int32_t receive_expected_total;   // -1 after a reset
  int32_t content_type;
  uint8_t* next_receive;
  uint8_t* data_buffer;             // non-SWF data
  int32_t data_buffer_length;
  int32_t data_buffer_capacity;
  ImageRequest* image_request;
  InflateRecord* inflate;
  PendingLoadInit* pending_load_init;
  void* font_file;
  ReceiveRing* receive_ring;
  // The scale a host picture's wrapper places its bitmap with (0: none).
  int32_t image_scale_factor;
  // When the stream pump last ran dry or a converted stream began
  // (milliseconds, 31 bits); -1 while unknown.
  int32_t stream_start_time;
  // Bytes the running load brought in since its headers, counted against
  // its bound.
  int64_t load_received;
  // What the movie's own ScriptLimits tag holds its code to when the movie
  // is not level 0's (whose tag sets the player's limits): a call depth
  // and a time a run of its code may take (-1: none given). The time its
  // code has taken in the run numbered own_time_run.
  int32_t own_max_recursion;
  int32_t own_timeout_ms;
  uint32_t own_time_run;
  uint32_t own_time_ms;

 private:
  // The names of the import body: an alias for each found, the library
  // entered in the import table (from SWF 6 with its init actions queued
  // once and the names exported again).
  void BindImportedNames(Movie* exporter, Allocator* names);
  // Every DoInitAction body of the library, queued for this movie.
  void QueueLibraryInitActions(Movie* library);
  // Lets the data go unless functions still read it and cannot take copies.
  void ReleaseData();
  // Importers' links to this library see it gone.
  void DetachLibraryLink();
  Allocator* LoadAllocator() const;
  // Load buffers: AllocatorNewArray blocks of the decode allocator, freed
  // by the global delete; null for sizes beyond kMaxMovieBytes.
  uint8_t* AllocLoadBlock(int64_t size) const;
  // A buffer of a bounded load: only while the heap keeps its reserve for
  // outside data after it, else the load fails (kLoadTooBig) with a log
  // line; without memory it fails with status -2.
  uint8_t* AllocKeptBlock(int64_t size, const char* where);
  // Fails the load with a log line of the place and the reason (printf).
  void FailTooBig(const char* where, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void FreeBlock(void* block) const;
  bool MakeReceiveRing(int32_t announced);
  void DestroyReceiveRing(bool free_queued);
  uint8_t* TakeRingBuffer();
  // A received SWF is in place and may be playing: its buffer never moves.
  bool PlaysReceivedData() const {
    return content_type == kContentSwf && TestMovieFlag(kMovieConfirmedSwf) && reader.data();
  }
  uint8_t* FirstBufferHeaderWait(int32_t* capacity);
  bool StartCompressed(int32_t* capacity);
  void SettleOtherContentType(LoadRequest* request);
  void ReplaceWithBrokenMovie();
  void ReportError(EngineError code);

  // Steps that other parts of the player carry out (their bodies come with
  // those parts).
  void RemoveOwnInstance();
  void FreeDictionaryEntries();
  void FreeJpegTables();
  void ReleaseImageRequest();
  void ApplyVersionToUrl(int32_t previous_version);
  void MarkServingNonSwf();
  // The loaded bytes become a device sound (the sound work's).
  void WrapDeviceSound();
  // onData of an object target, or the variables of a path or level.
  void DeliverLoadedData(bool success, int swf_version);
  static void SetRequestStreamKind(LoadRequest* request, int32_t kind);
};

#endif  // PLAYER_CORE_MOVIE_H_
