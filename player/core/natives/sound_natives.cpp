// The Sound class (table 500): a Sound object controls the sounds of a clip
// (its target path), the player's global sound settings, an exported sound
// attached from a library, or a sound file loaded with loadSound, which
// plays through a movie made for the load. It gathers the ID3 tags of its
// MP3 data and calls onID3 when a tag is new. No method raises a script
// error: what cannot be done gives undefined.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/sound/id3_reader.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/native_args.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/sound/sound_natives.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/display/character_entry.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// SoundProc compares call->index with these values. The duration and position entries, 9 to 12,
// must stay consecutive, as InstallAccessors passes just the first of them.
enum SoundMethod : int32_t {
  kGetPan = 0,
  kGetTransform = 1,
  kGetVolume = 2,
  kSetPan = 3,
  kSetTransform = 4,
  kSetVolume = 5,
  kStop = 6,
  kAttachSound = 7,
  kStart = 8,
  kGetDuration = 9,
  kSetDuration = 10,
  kGetPosition = 11,
  kSetPosition = 12,
  kLoadSound = 13,
  kGetBytesLoaded = 14,
  kGetBytesTotal = 15,
  kConstructor = 16,
  kId3Getter = 32,
};

// Indices of the transform record.
enum { kVolume = 0, kLL = 1, kLR = 2, kRL = 3, kRR = 4 };

// LoadSound gives this id to whatever it loads, and MakeDeviceResource creates its character under
// the same number.
constexpr int32_t kLoadedSoundId = 1;
constexpr uint32_t kLoadFlags = 0x1100;
// Equals kLoadFlags plus the bit 0x800.
constexpr uint32_t kStreamingLoadFlags = 0x1900;
constexpr int kAccessMode = 2;
// Formats from here up have 15 in the high four bits, where IsMp3Record reads the codec.
constexpr uint8_t kDeviceFormat = 0xF0;
constexpr int32_t kDeviceSoundResource = 0x1000000;
constexpr int32_t kId3v1Bytes = 128;
// The collected ID3v2 tag names its own size (up to 2^28 bytes): larger
// tags are not collected.
constexpr int32_t kMaxId3v2Bytes = 4 << 20;

// A header followed by the tag's bytes in one allocation; bytes[1] merely marks where they start.
// size includes the tag's own 10-byte header, and filled grows towards it as chunks arrive.
// delivered becomes 1 once Id3Feed has taken the full block into account, which also ends
// collecting.
struct Id3v2Block {
  int32_t filled;
  int32_t size;
  int32_t delivered;
  uint8_t bytes[1];
};

// The native data of a Sound object, allocated by the constructor branch of SoundProc and freed by
// FinalizeSound. It owns target, id3v1 and id3v2, all taken from the heap that HeapOf returns.
struct SoundData {
  char* target;        // the constructor's target path, or null
  int32_t sound_id;    // -1 none
  int32_t load_id;     // -1 none
  uint8_t* id3v1;      // 128 bytes, or null
  Id3v2Block* id3v2;   // or null
  // Set by AttachSound and cleared by LoadSound. It lets Start play from level zero when there is
  // no clip.
  uint8_t attached;
};

CorePlayer* PlayerOfObject(AsObject* object) {
  EngineContext* context = object ? object->context() : nullptr;
  return context ? static_cast<CorePlayer*>(context->player()) : nullptr;
}

// The player's mixer keeps its count of Sound objects; null without one.
SoundMixer* MixerOfObject(AsObject* object) {
  EngineContext* context = object ? object->context() : nullptr;
  return context ? context->sound_mixer() : nullptr;
}

Allocator* HeapOf(AsObject* object) {
  return object && object->context() ? &object->context()->heap_allocator() : nullptr;
}

// The kind test guards the cast: native_data is read as SoundData just for objects that the
// constructor has marked as sounds.
SoundData* DataOf(AsObject* object) {
  if (!object || object->kind() != AsObject::kKindSound || !object->extra()) return nullptr;
  return reinterpret_cast<SoundData*>(object->extra()->native_data);
}

// The pointers are cleared because LoadSound goes on using the same SoundData afterwards.
void FreeId3(SoundData* d, Allocator* heap) {
  if (d->id3v1) heap->Free(d->id3v1);
  if (d->id3v2) heap->Free(d->id3v2);
  d->id3v1 = nullptr;
  d->id3v2 = nullptr;
}

// The movie that carries a loaded sound: an import-list movie numbered with
// the load id.
Movie* FindLoadMovie(CorePlayer* p, int32_t load_id) {
  // A load_id of -1 means that nothing was loaded, so the list is not searched.
  if (!p || load_id < 0) return nullptr;
  for (Movie* m = p->movies().level_list().import_movies(); m; m = m->next_movie) {
    if (m->depth == load_id) return m;
  }
  return nullptr;
}

void StopLoadMovie(Movie* movie) {
  movie->SetFlag(kTimelinePlaying, false);
  movie->Stop();
  movie->StopStreamSound();
}

// Undoes the constructor: lowers the mixer's count, shuts down the load movie and frees the data.
// Without a heap there is nothing to free with, so it returns early.
void FinalizeSound(AsObject* object, uintptr_t native_data) {
  auto* d = reinterpret_cast<SoundData*>(native_data);
  Allocator* heap = HeapOf(object);
  if (!d || !heap) return;
  if (SoundMixer* mixer = MixerOfObject(object)) mixer->CountSoundObject(-1);
  CorePlayer* p = PlayerOfObject(object);
  // While the player is being destroyed the movie list is left alone, and just the memory of this
  // object is freed.
  if (Movie* movie = p && !p->IsBeingDestroyed() ? FindLoadMovie(p, d->load_id) : nullptr) {
    StopLoadMovie(movie);
    // The movie's reference to its sound object is dropped before the movie is reset.
    if (movie->sound_object) {
      movie->sound_object->Release();
      movie->sound_object = nullptr;
    }
    movie->Reset();
  }
  FreeId3(d, heap);
  if (d->target) heap->Free(d->target);
  heap->Free(d);
}

// What a method works on: the load movie, else the resolved target clip,
// else the player's global transform.
struct Subject {
  Movie* load = nullptr;
  Timeline* clip = nullptr;
  // Points into the live values of the movie, clip or mixer, so the setters change them by writing
  // through it.
  int32_t* transform = nullptr;
};

// Picks the subject in a fixed order. False means that a target was named but not found, or that
// there is no mixer; SoundProc then returns with the result undefined.
bool ResolveSubject(const NativeArgs& c, SoundData* d, Subject* s) {
  s->load = FindLoadMovie(c.player, d->load_id);
  if (s->load) {
    // clip is set for a load movie too, so code that treats the two differently must test load
    // first, as Stop does.
    s->clip = s->load;
    s->transform = s->load->display_values;
    return true;
  }
  if (d->target && d->target[0]) {
    // The path is looked up again on each call, starting from the calling timeline, or from level
    // zero without a caller. A clip created later under the same path is therefore found.
    Timeline* base = c.call->caller ? c.call->caller : c.player->movies().level_zero();
    s->clip = base ? c.player->FindTarget(base, d->target, false) : nullptr;
    // A missing clip must not fall through to the global transform, or setVolume on it would
    // change the volume of the whole player.
    if (!s->clip) return false;
    s->transform = s->clip->display_values;
    return true;
  }
  SoundMixer* mixer = c.player->GetEngineContext() ? c.player->GetEngineContext()->sound_mixer()
                                                   : nullptr;
  if (!mixer) return false;
  s->transform = mixer->global_transform;
  return true;
}

// The sound record under the id in the movie, or null.
SoundRecord* SoundIn(Movie* movie, int32_t id) {
  // Negative ids are stopped before the cast, which would turn -1 into 65535.
  if (!movie || id < 0) return nullptr;
  CharacterEntry* e = movie->FindCharacter(static_cast<uint16_t>(id));
  return e && e->type == kCharacterSound ? e->u.sound : nullptr;
}

SoundRecord* RecordOf(CorePlayer* p, SoundData* d, const Subject& s) {
  // An id has a meaning only within one movie, so the lookup goes to the load movie, else to the
  // clip's root movie, else to level zero.
  Movie* movie = s.load ? s.load : s.clip ? s.clip->root_movie : p->movies().level_zero();
  return SoundIn(movie, d->sound_id);
}

bool IsDeviceSound(const SoundRecord* r) { return r && r->format >= kDeviceFormat; }

// The codec is the high four bits of the format: 0x2F gives 2 and passes, 0xF0 gives 15 and does
// not. A null record gives -1. The length test guarantees that RecordId3v1 can step back 128 bytes
// without leaving the data.
bool IsMp3Record(const SoundRecord* r) {
  const int codec = r ? r->format >> 4 : -1;
  return (codec == 2 || codec == 14) && r->data && r->data_length >= kId3v1Bytes;
}

// The "TAG" block at the end of the record's MP3 data, or null.
const uint8_t* RecordId3v1(const SoundRecord* r) {
  if (!IsMp3Record(r)) return nullptr;
  const uint8_t* tail = r->data + r->data_length - kId3v1Bytes;
  return memcmp(tail, "TAG", 3) == 0 ? tail : nullptr;
}

// Bits 2 and 3 of the format choose the rate: 0x2F gives index 3, 44100, and 0x2A gives index 2,
// 22050. A null record gives 0, which callers must test before dividing.
int32_t RateOf(const SoundRecord* r) {
  static const int32_t kRates[4] = {5512, 11025, 22050, 44100};
  return r ? kRates[(r->format >> 2) & 3] : 0;
}

// Puts the id3 getter on the prototype, where Id3Feed looks for it before it calls onID3. A
// prototype already flagged as having native accessors is left as it is.
void InstallAccessors(AsObject* self) {
  AsObject* proto = self->GetPrototype(self->player() ? self->player()->GetActiveSwfVersion() : 6);
  if (!proto || proto->HasFlag(AsObject::kFlagNativeAccessors)) return;
  proto->AddNativeAccessor("id3", &SoundProc, kId3Getter, kGetPan);
  // The names are separated by NULs, and the literal's own terminator adds the empty entry that
  // ends the list.
  self->AddNativeAccessors("duration\0position\0", &SoundProc, kGetDuration, true);
}

void SetInteger(const NativeArgs& c, int64_t n) {
  c.call->result.SetInt(c.cells, static_cast<int32_t>(n));
}

// ---- Methods ----

void GetPan(const NativeArgs& c, const int32_t* t) {
  int32_t pan;
  if (t[kLL] != 100) {
    pan = 100 - std::abs(t[kLL]);
  } else if (t[kRR] == 100) {
    pan = 0;
  } else {
    pan = std::abs(t[kRR]) - 100;
  }
  SetInteger(c, pan);
}

void GetTransform(const NativeArgs& c, const int32_t* t) {
  AsObject* out = c.call->result.NewObject(c.player, false);
  if (!out) return;
  out->SetNumberProperty("ll", FixedNumber(int64_t{t[kLL]}), 0, 0);
  out->SetNumberProperty("lr", FixedNumber(int64_t{t[kLR]}), 0, 0);
  out->SetNumberProperty("rr", FixedNumber(int64_t{t[kRR]}), 0, 0);
  out->SetNumberProperty("rl", FixedNumber(int64_t{t[kRL]}), 0, 0);
}

// Starts from the centred setting each time, so an earlier transform, cross gains included, is
// lost. The volume entry is not touched. Without an argument the pan is 0.
void SetPan(const NativeArgs& c, int32_t* t) {
  const int64_t pan = c.argc() >= 1 ? c.IntArg(0) : 0;
  t[kLL] = 100;
  t[kLR] = 0;
  t[kRR] = 100;
  t[kRL] = 0;
  if (pan >= 1) {
    t[kLL] = static_cast<int32_t>(100 - pan);
  } else if (pan < 0) {
    t[kRR] = static_cast<int32_t>(100 + pan);
  }
}

void SetTransform(const NativeArgs& c, int32_t* t) {
  AsObject* object = c.argc() >= 1 ? c.player->ObjectOfValue(c.Arg(0)) : nullptr;
  if (!object) return;
  static const struct {
    const char* name;
    int index;
  } kFields[] = {{"ll", kLL}, {"lr", kLR}, {"rr", kRR}, {"rl", kRL}};
  ScopedValue member(c.cells);
  for (const auto& f : kFields) {
    // Members missing from the object keep their present gain, so a script can pass just {ll: 50}.
    if (c.player->LookupVariableByName(object, f.name, &member.value)) {
      t[f.index] = c.player->ValueToInt(&member.value);
    }
  }
}

// No argument gives 0 and NaN gives 100. Other values are clamped to 0 through 100: 250 becomes
// 100 and -5 becomes 0.
void SetVolume(const NativeArgs& c, int32_t* t) {
  if (c.argc() < 1) {
    t[kVolume] = 0;
    return;
  }
  const FixedNumber n = c.player->ValueToNumber(c.Arg(0));
  if (n.IsNaN()) {
    t[kVolume] = 100;
    return;
  }
  const int64_t v = c.IntArg(0);
  t[kVolume] = static_cast<int32_t>(v < 0 ? 0 : v > 100 ? 100 : v);
}

void Stop(const NativeArgs& c, const Subject& s) {
  SoundMixer* mixer = c.player->GetEngineContext() ? c.player->GetEngineContext()->sound_mixer()
                                                   : nullptr;
  // A null name means everything that the subject plays.
  ScopedText name(c.player, c.Given(0) ? c.player->ValueToString(c.Arg(0)) : nullptr);
  // Must come before the clip test, since a load movie is also in s.clip. The stream sound has no
  // name to match, so it is stopped just when no name was given.
  if (s.load) {
    s.load->SetFlag(kTimelinePlaying, false);
    if (!name.get()) s.load->StopStreamSound();
    if (mixer) mixer->StopTargetSounds(s.load, name.get());
    return;
  }
  if (s.clip) {
    if (mixer) mixer->StopTargetSounds(s.clip, name.get());
    return;
  }
  if (!mixer) return;
  if (!name.get()) {
    mixer->StopAllChannels();
    return;
  }
  // Without a clip to narrow the search, the name is looked up among the exports of level zero,
  // and the channels playing that sound's data are stopped.
  Movie* level = c.player->movies().level_zero();
  CharacterEntry* e = level ? level->FindExportedCharacter(name.get()) : nullptr;
  if (e && e->type == kCharacterSound && e->u.sound) mixer->StopSoundData(e->u.sound);
}

void AttachSound(const NativeArgs& c, AsObject* self, SoundData* d, const Subject& s) {
  if (c.argc() < 1) return;
  ScopedText name(c.player, c.player->ValueToString(c.Arg(0)));
  if (!name.get()) return;
  CharacterEntry* e = s.clip ? s.clip->FindExportedCharacter(name.get()) : nullptr;
  // The clip's own library comes first; level zero is the fallback, and the sole source for a
  // Sound without a clip.
  if (!e && c.player->movies().level_zero()) {
    e = c.player->movies().level_zero()->FindExportedCharacter(name.get());
  }
  if (!e) return;
  d->sound_id = e->id;
  d->attached = 1;
  // Must precede Id3Feed, which gives up when the prototype has no id3 property.
  InstallAccessors(self);
  // Check mode brings no bytes: it just looks for tags in the attached record and calls onID3 when
  // it finds a new one.
  Id3Feed(c.player, self, kId3FeedCheck, nullptr, 0);
}

// Has two routes. A streaming load with a known frame length is moved to the frame nearest the
// offset; anything else goes to StartSound on the load movie or the clip. In both, nothing happens
// without a sound id.
void Start(const NativeArgs& c, AsObject* self, SoundData* d, const Subject& s) {
  FixedNumber offset;
  if (c.Given(0)) {
    ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
    // A value whose text is "undefined" counts as no offset, instead of being converted to a
    // number.
    if (!text.get() || strcmp(text.get(), "undefined") != 0) offset = c.player->ValueToNumber(c.Arg(0));
  }
  const int32_t loops = c.argc() >= 2 ? static_cast<int32_t>(c.IntArg(1)) : 0;
  if (d->sound_id < 0) return;
  Movie* load = s.load;
  // durations[1] divides below, so a zero value must take the other route.
  if (load && (load->load_flags & kLoadStreamingSound) && !load->durations[1].IsZero()) {
    FixedNumber f = offset;
    // The offset is in seconds and durations[1] is milliseconds per frame. With 50 ms frames an
    // offset of 2 gives 2000 / 50 = 40, which is frame 39 counted from 0.
    f.Mul(FixedNumber(int64_t{1000})).Div(load->durations[1]);
    int64_t frame = f.ToInt() - 1;
    if (frame < 0) frame = 0;
    // With no frames loaded this gives -1, hence the second test against 0.
    if (frame > load->frames_loaded - 1) frame = load->frames_loaded - 1;
    if (frame < 0) frame = 0;
    SoundRecord* r = SoundIn(load, d->sound_id);
    // The rate comes from the sound record, else from the stream's format, else it is taken as
    // 44100.
    int32_t rate = r ? RateOf(r) : 0;
    if (!rate && load->stream.stream_format) rate = RateOf(&load->stream.record);
    if (!rate) rate = 44100;
    FixedNumber position = load->durations[1];
    // Turns the frame back into samples. Frame 39 of 50 ms frames at 44100 gives 50 * 44100 * 40 /
    // 1000 = 88200, the two seconds asked for. Frame 0 gives 0 instead of one frame's worth.
    position.Mul(FixedNumber(int64_t{rate} * (frame == 0 ? 0 : frame + 1))).Div(FixedNumber(int64_t{1000}));
    const uint32_t samples = static_cast<uint32_t>(position.ToInt());
    SoundStreamLoader* loader = load->GetSoundStreamLoader();
    if (loader) {
      load->Stop();
      self->SetSoundPosition(samples);
      if (loader->Seek(static_cast<int32_t>(frame))) {
        load->Play(false);
        return;
      }
      // The host cannot seek its stream: the sound loads again.
      const char* url = load->url.full_text().c_str();
      URLRequest request(c.player->RequestingAsker());
      // The URL is copied before load->Reset(), since the pointer leads into the movie's own
      // string.
      request.url = url && url[0] ? StrDupAlloc(c.cells, url) : nullptr;
      request.flags = kStreamingLoadFlags;
      request.target_object = self;
      load->Reset();
      load->SetFlag(kTimelineSkipActions, true);
      load->load_bytes[0] = 1;
      if (request.url) {
        // The object is held for the queued load and let go here if the queue does not take the
        // request. When it does, the hold outlasts this call.
        self->Hold();
        if (c.player->QueueURLRequest(&request) != 1) self->Unhold();
      } else {
        request.Clear(c.cells, true);
      }
      return;
    }
    // Without a stream loader the movie itself is moved to the frame, and the position is set to
    // match.
    self->SetSoundPosition(samples);
    load->GotoFrame(static_cast<int32_t>(frame));
    load->Play(false);
    return;
  }
  Timeline* where = load ? load : s.clip;
  // Just an attached sound may play from level zero. Otherwise a Sound with neither clip nor load
  // movie starts nothing.
  if (!where && d->attached) where = c.player->movies().level_zero();
  if (where) where->StartSound(nullptr, &offset, self, d->sound_id, loops);
}

// Answers in milliseconds, and leaves undefined when there is no sound id, or neither a record nor
// a load movie.
void GetDuration(const NativeArgs& c, SoundData* d, const Subject& s) {
  if (d->sound_id < 0) return;
  SoundRecord* r = RecordOf(c.player, d, s);
  FixedNumber ms;
  if (r) {
    const int32_t rate = RateOf(r);
    if (!IsDeviceSound(r) && rate) {
      // 88200 samples at 44100 give 2000 ms. The product is taken in 64 bits, as 32 would overflow
      // beyond 2147483 samples, about 49 seconds at that rate.
      ms = FixedNumber(int64_t{r->sample_count} * 1000);
      ms.Div(FixedNumber(int64_t{rate}));
    }
  } else if (s.load) {
    SoundStreamLoader* loader = s.load->GetSoundStreamLoader();
    // A loaded sound without a record uses the loader's estimate, which may change while data
    // arrives, or else the movie's own duration.
    ms = loader && loader->status() ? loader->status()->estimated_duration : s.load->durations[0];
  } else {
    return;
  }
  FixedNumber rounded;
  FixedNumber::Round(rounded, ms);
  c.call->result.SetNumber(c.cells, rounded);
}

// Converts the object's sample counter to milliseconds: 66150 samples at 44100 give 1500.
void GetPosition(const NativeArgs& c, AsObject* self, SoundData* d, const Subject& s) {
  if (d->sound_id < 0) return;
  const uint32_t counter = self->extra() ? self->extra()->sound_position : 0;
  FixedNumber rounded;
  if (s.load) {
    const int32_t rate = s.load->stream.stream_format ? RateOf(&s.load->stream.record) : 44100;
    FixedNumber k(int64_t{counter} * 1000);
    k.Div(FixedNumber(int64_t{rate}));
    FixedNumber::Round(rounded, k);
    SoundStreamLoader* loader = s.load->GetSoundStreamLoader();
    // The counter can run past an estimated length, so the answer is cut to the estimate once
    // there is one.
    if (loader && loader->status() && loader->status()->estimated_duration.GreaterThanInt(0)) {
      const int64_t whole = loader->status()->estimated_duration.ToInt();
      if (whole < rounded.ToInt()) rounded = FixedNumber(whole);
    }
  } else {
    SoundRecord* r = RecordOf(c.player, d, s);
    const int32_t rate = RateOf(r);
    if (r && !IsDeviceSound(r) && rate) {
      FixedNumber k(int64_t{counter} * 1000);
      k.Div(FixedNumber(int64_t{rate}));
      FixedNumber::Round(rounded, k);
    }
  }
  c.call->result.SetNumber(c.cells, rounded);
}

void GetBytes(const NativeArgs& c, const Subject& s, bool total) {
  Movie* m = s.load;
  // Byte counts exist just for loadSound; for clips and the global sound the result stays
  // undefined.
  if (!m) return;
  SoundStreamLoader* loader = m->GetSoundStreamLoader();
  if (total) {
    // The loader's expected size wins over the movie's. If neither is positive the total is
    // unknown and stays undefined.
    if (loader && loader->status() && loader->status()->expected_input > 0) {
      SetInteger(c, loader->status()->expected_input);
    } else if (m->expected_total > 0) {
      SetInteger(c, m->expected_total);
    }
    return;
  }
  if (loader) {
    SetInteger(c, loader->input_position());
    return;
  }
  // Without a loader the larger of the two counters is used, then cut to the expected total. With
  // 3000 buffered, 5000 received and 4000 expected the answer is 4000.
  int64_t n = m->data_buffer_length;
  if (m->non_swf_received > n || n < 1) n = m->non_swf_received;
  if (m->expected_total > 0 && m->expected_total < n) n = m->expected_total;
  SetInteger(c, n);
}

// A sound file named "<...>" is a device sound resource: character 1 of
// the load movie holds its name behind "KXSR".
bool MakeDeviceResource(CorePlayer* p, Movie* movie, const char* url) {
  CharacterEntry* e = movie->FindCharacter(kLoadedSoundId);
  if (!e) e = movie->CreateCharacter(kLoadedSoundId);
  if (!e) return false;
  const size_t n = strlen(url);
  // The record and its text in one block, freed with the entry.
  const size_t bytes = sizeof(SoundRecord) + n + 5;
  // The n + 5 bytes after the record hold the four-letter mark, the text and its terminator. A
  // name of 8 characters takes 13 bytes, while data_length below says 12, as it leaves the
  // terminator out.
  void* block = AllocatorNew(bytes, movie->HeapAllocator(), 1);
  if (!block) return false;
  memset(block, 0, bytes);
  auto* r = static_cast<SoundRecord*>(block);
  auto* text = static_cast<uint8_t*>(block) + sizeof(SoundRecord);
  memcpy(text, "KXSR", 4);
  memcpy(text + 4, url, n + 1);
  // The old sound is released only after the new block exists, so a failed allocation leaves the
  // entry as it was.
  if (e->type == kCharacterSound && e->u.sound) {
    p->ReleaseSound(e->u.sound);
    ::operator delete(e->u.sound);
  }
  // This format makes IsDeviceSound true, so setPan and setTransform are ignored and no duration
  // is worked out from samples.
  r->format = r->current_format = kDeviceFormat;
  r->data = text;
  r->data_length = static_cast<int32_t>(n + 4);
  r->device_kind = kDeviceSoundResource;
  r->playing = 1;
  e->type = kCharacterSound;
  e->u.sound = r;
  return true;
}

// Turns the object into a loaded sound, drops what an earlier load left, then queues the request.
// The sound id changes before the URL is checked, so a refused load also ends an earlier
// attachment.
void LoadSound(const NativeArgs& c, AsObject* self, SoundData* d) {
  if (c.argc() < 1) return;
  ScopedText url(c.player, c.player->ValueToString(c.Arg(0)));
  if (!url.get()) return;
  d->sound_id = kLoadedSoundId;
  d->attached = 0;
  // Streaming needs exactly two arguments and a real Boolean: loadSound(url, 1) does not stream.
  const bool streaming = c.argc() == 2 && c.Arg(1)->GetType() == AsValue::kTypeBoolean &&
                         c.player->ValueToInt(c.Arg(1)) != 0;
  const uint32_t flags = streaming ? kStreamingLoadFlags : kLoadFlags;
  // The earlier movie is found through the old load_id, so this must happen before the id is
  // replaced below.
  if (Movie* previous = FindLoadMovie(c.player, d->load_id)) {
    previous->Reset();
    previous->load_bytes[0] = previous->load_bytes[1] = 0;
  }
  // Old tags must go before new data arrives, or Id3Feed would take the next file's tags as
  // already seen.
  FreeId3(d, HeapOf(self));
  self->SetSoundPosition(0);
  d->load_id = c.player->movies().level_list().NextImportLevel();
  InstallAccessors(self);
  SecurityContext* context = c.player->RequestingContext();
  EngineContext* engine = c.player->GetEngineContext();
  if (!CheckURLAccess(engine ? engine->url_schemes() : nullptr, url.get(), context, c.player,
                      kAccessMode)) {
    // The pushed value is the one argument that CallMethodToEnd takes, so a refused URL reaches
    // the script as onLoad(false).
    c.player->operandStack.PushBoolean(false);
    c.player->CallMethodToEnd(self, "onLoad", 1);
    return;
  }
  // A device resource needs no request: its record is built on the spot in the import movie, and
  // the URL text serves as its name.
  if (SkipPrefixI(url.get(), "<")) {
    Movie* movie = c.player->GetImportLevelMovie(d->load_id, self);
    if (movie) MakeDeviceResource(c.player, movie, url.get());
    return;
  }
  URLRequest request(c.player->RequestingAsker());
  request.url = StrDupAlloc(c.cells, url.get());
  request.flags = flags;
  request.target_object = self;
  if (!request.url) {
    request.Clear(c.cells, true);
    return;
  }
  // The same pairing as in Start: the hold is undone here unless the request was queued.
  self->Hold();
  if (c.player->QueueURLRequest(&request) != 1) self->Unhold();
}

// ---- id3 ----

void CutField(char* out, const uint8_t* v1, int32_t at, int32_t n) {
  memcpy(out, v1 + at, static_cast<size_t>(n));
  out[n] = 0;
  TrimTrailingSpace(out);
}

void SetDecimal(AsObject* o, const char* name, int32_t n) {
  // Twelve bytes hold the longest int32 text, 11 characters with the sign, and its terminator.
  char text[12];
  snprintf(text, sizeof text, "%d", static_cast<int>(n));
  o->SetStringProperty(name, text, 0);
}

// Reads fixed offsets that follow one another after the 3-byte "TAG": 3, 33, 63 and 93, then the
// comment at 97 and the genre at 127. v1 must point to 128 bytes.
void FillVersion1(AsObject* o, const uint8_t* v1) {
  static const struct {
    const char* name;
    int32_t at;
    int32_t n;
  } kFields[] = {{"songname", 3, 30}, {"artist", 33, 30}, {"album", 63, 30}, {"year", 93, 4}};
  char text[31];
  for (const auto& f : kFields) {
    CutField(text, v1, f.at, f.n);
    o->SetStringProperty(f.name, text, 0);
  }
  // A zero at byte 125 means that byte 126 is a track number and the comment has 28 bytes. With 0
  // and 7 there, track becomes "7"; otherwise the comment takes all 30 bytes.
  const bool has_track = v1[125] == 0;
  CutField(text, v1, 97, has_track ? 28 : 30);
  o->SetStringProperty("comment", text, 0);
  if (has_track) SetDecimal(o, "track", v1[126]);
  SetDecimal(o, "genre", v1[127]);
}

// Adds the text frames to the object that FillVersion1 made, or makes one if there is none and
// passes it back through object. Since GetId3 calls it afterwards, its values replace version 1
// values of the same name.
void FillVersion2(const NativeArgs& c, AsValue* result, AsObject** object, const uint8_t* data,
                  int32_t length) {
  Id3Reader reader;
  if (reader.ReadHeader(data, length) <= 0) return;
  if (!*object) *object = result->NewObject(c.player, false);
  AsObject* o = *object;
  if (!o) return;
  static const struct {
    const char* id;
    const char* name;
  } kNames[] = {{"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"},
                {"TIT2", "songname"}, {"TYER", "year"}, {"TRCK", "track"}};
  const char* id = nullptr;
  const char* text = nullptr;
  while (reader.NextTextFrame(c.cells, &id, &text) == 1) {
    for (const auto& n : kNames) {
      // A known frame is stored twice, under its plain name and its own id: TIT2 sets both
      // songname and TIT2.
      if (!strcmp(id, n.id)) o->SetStringProperty(n.name, text, 0);
    }
    if (strcmp(id, "COMM") != 0) {
      o->SetStringProperty(id, text, 0);
      continue;
    }
    // With several comment frames, comment ends up with the last one, while the COMM array
    // collects them all in order.
    o->SetStringProperty("comment", text, 0);
    AsValue* comments = o->GetPropertyValue("COMM");
    AsObject* list = comments ? comments->GetObject() : nullptr;
    if (!list) {
      ScopedValue made(c.cells);
      list = made.value.NewArray(c.player);
      if (!list) continue;
      // list is used after made goes out of scope, so it relies on the COMM property to hold the
      // array.
      o->SetPropertyByName("COMM", &made.value, 0, 0, false);
    }
    AsValue element = AsValue::Undefined();
    element.SetCString(c.cells, text, 6, 1);
    list->SetElement(list->GetLength(), &element, true);
  }
}

void GetId3(const NativeArgs& c, SoundData* d, const Subject& s) {
  if (d->sound_id < 0) return;
  SoundRecord* r = RecordOf(c.player, d, s);
  // The copy taken from the loaded file comes before a tag at the end of the record.
  const uint8_t* v1 = d->id3v1 ? d->id3v1 : RecordId3v1(r);
  AsObject* o = nullptr;
  if (v1) {
    o = c.call->result.NewObject(c.player, false);
    if (o) FillVersion1(o, v1);
  }
  if (IsMp3Record(r)) FillVersion2(c, &c.call->result, &o, r->data, r->data_length);
  // A block still being filled is skipped, as the bytes beyond filled are not yet written. It is
  // read last, so its values win over the others.
  if (d->id3v2 && d->id3v2->filled >= d->id3v2->size) {
    FillVersion2(c, &c.call->result, &o, d->id3v2->bytes, d->id3v2->size);
  }
}

}  // namespace

// Gives -1 both for an object that is not a Sound and for a Sound that has loaded nothing.
int32_t SoundLoadLevel(AsObject* sound) {
  SoundData* d = DataOf(sound);
  return d ? d->load_id : -1;
}

// Works in three stages: it gathers the ID3v2 block across chunks, copies an ID3v1 tail, then
// calls onID3 if either is new. data may be null when mode brings no bytes.
void Id3Feed(CorePlayer* p, AsObject* sound, int mode, const uint8_t* data, int32_t length) {
  SoundData* d = DataOf(sound);
  Allocator* heap = HeapOf(sound);
  if (!d || !heap || !p) return;
  // Must be read before the tail is copied below, or a new tag would look like an old one.
  const bool had_v1 = d->id3v1 != nullptr;
  const bool chunk_mode = mode == kId3FeedChunk || mode == kId3FeedWhole;
  if (!d->id3v2 || !d->id3v2->delivered) {
    // A block is begun just from a piece that holds the whole 10-byte header, as the size is read
    // from bytes 6 to 9.
    if (chunk_mode && !d->id3v2 && data && length >= 10) {
      Id3Reader header;
      if (header.ReadHeader(data, length) >= 0) {
        // Each size byte carries 7 bits: 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the header makes
        // it 267.
        const int64_t size = 10 + (int64_t{data[6] & 0x7F} << 21 | (data[7] & 0x7F) << 14 |
                                   (data[8] & 0x7F) << 7 | (data[9] & 0x7F));
        if (size <= kMaxId3v2Bytes) {
          void* block = heap->Alloc(sizeof(Id3v2Block) + static_cast<size_t>(size));
          if (block) {
            d->id3v2 = static_cast<Id3v2Block*>(block);
            d->id3v2->filled = 0;
            d->id3v2->size = static_cast<int32_t>(size);
            d->id3v2->delivered = 0;
          }
        }
      }
    }
    Id3v2Block* b = d->id3v2;
    if (b && chunk_mode && data && b->filled < b->size) {
      // Copies no more than the block still needs. With size 267 and chunks of 200, the first call
      // copies 200 bytes and the second 67. The piece that began the block is copied from its
      // start, header included.
      const int32_t n = b->size - b->filled < length ? b->size - b->filled : length;
      memcpy(b->bytes + b->filled, data, static_cast<size_t>(n));
      b->filled += n;
    }
    // A partial block ends the call, so onID3 waits until the whole tag is there.
    if (b && b->filled < b->size) return;
  }
  if ((mode == kId3FeedWhole || mode == kId3FeedFileEnd) && data && length >= kId3v1Bytes) {
    const uint8_t* tail = data + length - kId3v1Bytes;
    if (memcmp(tail, "TAG", 3) == 0) {
      // An existing buffer is reused, so a later tail overwrites the earlier copy.
      if (!d->id3v1) d->id3v1 = static_cast<uint8_t*>(heap->Alloc(kId3v1Bytes));
      if (d->id3v1) memcpy(d->id3v1, tail, kId3v1Bytes);
    }
  }
  AsObject* proto = sound->GetPrototype(p->GetActiveSwfVersion());
  AsProperty* own = proto ? proto->FindPropertyByName("id3") : nullptr;
  // Without the id3 property a handler could not read the tags, and without a sound id GetId3
  // gives undefined, so nothing is announced.
  if (!own || d->sound_id < 0) return;
  Movie* load = FindLoadMovie(p, d->load_id);
  SoundRecord* r = SoundIn(load ? load : p->movies().level_zero(), d->sound_id);
  const bool new_v1 = (d->id3v1 || RecordId3v1(r)) && !had_v1;
  bool v2_read = false;
  if (IsMp3Record(r)) {
    Id3Reader reader;
    v2_read = reader.ReadHeader(r->data, r->data_length) > 0;
  }
  bool block_new = false;
  if (d->id3v2 && d->id3v2->filled >= d->id3v2->size) {
    v2_read = true;
    block_new = !d->id3v2->delivered;
    // Marked before the script runs, so a feed made during or after onID3 does not announce the
    // same block again.
    d->id3v2->delivered = 1;
  }
  if ((v2_read && block_new) || new_v1) p->CallMethodToEnd(sound, "onID3", 0);
}

void SoundProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  AsObject* self = c.player->ObjectOfValue(&call->self);
  if (call->index == kConstructor) {
    // The object must still be plain, so running the constructor again on a Sound cannot replace
    // data that is already in place.
    if (!call->constructing || !self || self->kind() != AsObject::kKindPlain) return;
    Allocator* heap = HeapOf(self);
    auto* d = heap ? static_cast<SoundData*>(heap->Alloc(sizeof(SoundData))) : nullptr;
    if (!d) return;
    *d = SoundData{nullptr, -1, -1, nullptr, nullptr, 0};
    // Undefined and null leave target null, which makes this a Sound for the player's global
    // settings.
    if (c.argc() >= 1 && c.Arg(0)->GetType() != AsValue::kTypeUndefined &&
        c.Arg(0)->GetType() != AsValue::kTypeNull) {
      ScopedText target(c.player, c.player->ValueToString(c.Arg(0)));
      if (target.get()) {
        const size_t n = strlen(target.get()) + 1;
        d->target = static_cast<char*>(heap->Alloc(n));
        if (d->target) memcpy(d->target, target.get(), n);
      }
    }
    if (!self->SetNativeData(reinterpret_cast<uintptr_t>(d)) ||
        !self->SetNativeFinalizer(&FinalizeSound)) {
      // The object's pointer is cleared before d is freed, so it does not keep the address of
      // freed memory.
      self->SetNativeData(0);
      if (d->target) heap->Free(d->target);
      heap->Free(d);
      return;
    }
    // Set last, once data and finalizer are both in place, because DataOf goes by the kind. The
    // count raised below is lowered again in FinalizeSound.
    self->set_kind(AsObject::kKindSound);
    if (SoundMixer* mixer = MixerOfObject(self)) mixer->CountSoundObject(1);
    return;
  }
  SoundData* d = DataOf(self);
  if (!d) return;
  Subject s;
  // This holds for every method, loadSound included: if the target clip cannot be found, the call
  // does nothing.
  if (!ResolveSubject(c, d, &s)) return;
  SoundRecord* record = RecordOf(c.player, d, s);
  const bool device = IsDeviceSound(record);
  switch (call->index) {
    case kGetPan:
      GetPan(c, s.transform);
      break;
    case kGetTransform:
      GetTransform(c, s.transform);
      break;
    case kGetVolume:
      SetInteger(c, s.transform[kVolume]);
      break;
    case kSetPan:
      // Pan and transform are ignored for device sounds, while setVolume below still applies to
      // them.
      if (!device) SetPan(c, s.transform);
      break;
    case kSetTransform:
      if (!device) SetTransform(c, s.transform);
      break;
    case kSetVolume:
      SetVolume(c, s.transform);
      break;
    case kStop:
      Stop(c, s);
      break;
    case kAttachSound:
      AttachSound(c, self, d, s);
      break;
    case kStart:
      Start(c, self, d, s);
      break;
    case kGetDuration:
      GetDuration(c, d, s);
      break;
    case kGetPosition:
      GetPosition(c, self, d, s);
      break;
    case kLoadSound:
      LoadSound(c, self, d);
      break;
    case kGetBytesLoaded:
      GetBytes(c, s, false);
      break;
    case kGetBytesTotal:
      GetBytes(c, s, true);
      break;
    case kId3Getter:
      GetId3(c, d, s);
      break;
    default:  // the duration and position setters do nothing
      break;
  }
}
