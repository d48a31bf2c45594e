// The tag dispatcher: every timeline consumes its tag stream one tag per
// call. A code is first a definition (it fills the root movie's dictionary
// and tables, whichever timeline reads it) and only when it is none a control
// tag acting on this timeline. Whatever a handler read, the position goes to
// the tag end afterwards; a handler that read outside the buffer (the
// reader's error) or left the position outside it reports corrupt data of
// the movie (Movie::ReportCorruptData: level 0's own stops the player, any
// other fails alone). The error is checked once per tag and cleared with it.
#include "player/core/core_player.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/tag_kinds.h"
#include "player/core/movies/timeline.h"
#include "player/display/display_list.h"
#include "player/script/engine_context.h"

namespace {

// Import libraries that import from each other could ask each other forever.
constexpr int kMaxImportCheckDepth = 16;
int g_import_check_depth = 0;

// A movie outside a player defines its characters with nobody to tell.
class DetachedHost : public DefinitionHost {};

// Placing a sprite plays its first frame at once, whose placements play
// theirs: a sprite that places itself (directly or through others) would
// nest without end. Far deeper than any real clip tree.
constexpr int kMaxPlacementNesting = 64;

// Raises the player's placement nesting counter around a placement tag: the
// stuck-script check reads it, and a placement nested too deeply is refused
// as corrupt data of the movie whose tag it is.
class PlacementNesting {
 public:
  PlacementNesting(CorePlayer* player, Movie* movie) : player_(player), movie_(movie) {
    if (player_) ++player_->tagDepth;
  }
  ~PlacementNesting() {
    if (player_) --player_->tagDepth;
  }
  PlacementNesting(const PlacementNesting&) = delete;
  PlacementNesting& operator=(const PlacementNesting&) = delete;

  // False (the movie failed) when the placement nests too deeply.
  bool Allowed() {
    if (!player_ || player_->tagDepth <= kMaxPlacementNesting) return true;
    movie_->ReportCorruptData();
    return false;
  }

 private:
  CorePlayer* player_;
  Movie* movie_;
};

// The label text at the position when it ends inside the tag; null else.
const char* LabelInTag(const SwfReader& r) {
  if (!r.data() || !r.IsInsideLimits()) return nullptr;
  int64_t end = r.tag_end();
  if (end > r.upper_limit()) end = r.upper_limit();
  for (int64_t p = r.Position(); p < end; ++p) {
    if (r.data()[p] == 0) return reinterpret_cast<const char*>(r.Here());
  }
  return nullptr;
}

// Whether the reader, which found no whole tag, stands where a movie whose
// bytes have all arrived ends before a tag header or inside one: a movie
// cut on a tag boundary or in a header, whose next tag never comes. A tag
// body that runs past the data the reader reports itself. The movies the
// player writes around a loaded picture or sound are whole without an End
// tag.
bool CutBeforeTagHeader(const SwfReader& r, int32_t available, const Movie* root) {
  if (root->content_type != kContentSwf || root->IsAwaitingData() || !root->data() || r.data() != root->data() ||
      root->data_length < root->total_length) {
    return false;
  }
  int64_t end = available;
  if (end > r.upper_limit()) end = r.upper_limit();
  const int64_t left = end - r.Position();
  if (left < 2) return true;
  if (left >= 6) return false;
  const uint8_t* at = r.data() + r.Position();
  return ((at[0] | at[1] << 8) & 63) == 63;
}

}  // namespace

int Timeline::DoTag() {
  if (TestFlag(kTimelineEnded)) return 2;
  Movie* root = root_movie;
  // A movie that met corrupt data reads none of it again.
  if (!root || root->DataCorrupt()) return -1;
  if (!root->CheckImportsReady() && !(root->load_flags & kLoadStreamingSound)) return 1;

  // A malformed tag is reported by the reader to the movie.
  const int code = reader.NextTag(data_length);
  if (code == SwfReader::kTagMalformed) return -1;
  if (code == SwfReader::kTagIncomplete) {
    // Only the movie's own tag stream: a sprite's ends inside its tag, and
    // a clip a script made reads nothing.
    if (this == root && CutBeforeTagHeader(reader, data_length, root)) root->ReportCorruptData();
    return 1;
  }

  CorePlayer* p = root->owner_player;
  bool handled = true;
  switch (DefinitionKindOf(code)) {
    case DefinitionKind::kNone:
      handled = false;
      break;
    case DefinitionKind::kEnd:
      SetFlag(kTimelineEnded, true);
      break;
    case DefinitionKind::kCharacter: {
      DetachedHost detached;
      DefinitionHost* host = p ? static_cast<DefinitionHost*>(p) : &detached;
      DefinitionScope scope{&reader,
                            &root->dictionary,
                            root,
                            context ? &context->heap_allocator() : nullptr,
                            &root->font_table,
                            root->GetSwfVersion(),
                            root->TestMovieFlag(kMovieInternal),
                            &flags,
                            context ? static_cast<void*>(context->bitmap_cache()) : nullptr,
                            host};
      ReadCharacterDefinition(code, &scope);
      break;
    }
    case DefinitionKind::kFreeCharacter:
      reader.Skip(2);
      break;
    case DefinitionKind::kJPEGTables:
      JpegTables();
      break;
    case DefinitionKind::kExportAssets:
      ExportAssets();
      break;
    case DefinitionKind::kImportAssets:
      if (root->GetSwfVersion() <= 7) DoImportAssets(false);
      break;
    case DefinitionKind::kImportAssets2:
      DoImportAssets(true);
      break;
    case DefinitionKind::kIgnored:
      break;
    case DefinitionKind::kActionScript3:
      if (p) p->ReportError(EI_ActionScript3Error);
      root->SetMovieFlag(kMovieScript3Stopped, true);
      if (root == this) {
        // The movie's data goes with the reset: the code of its frames that
        // is queued or running (the action that moved it here) ends first.
        if (p) p->display_list()->DropTimelineBlocks(root);
        root->Reset();
      } else {
        // Resetting the movie now would destroy this clip under its own
        // callers: the movie is stopped at its next step instead, and this
        // clip reads no further.
        root->load_status = -5;
        load_status = -5;
      }
      return -5;
  }

  const bool library_root = root == this && root->TestMovieFlag(kMovieImportLibrary) &&
                            !(root->load_flags & kLoadStreamingSound);
  if (!handled && !library_root) RunControlTag(code);

  if (reader.failed() || !reader.IsInsideLimits()) root->ReportCorruptData();
  reader.ClearError();
  reader.SkipToTagEnd();
  return load_status;
}

void Timeline::RunControlTag(int code) {
  Movie* root = root_movie;
  CorePlayer* p = root->owner_player;
  const bool internal = root->TestMovieFlag(kMovieInternal);
  switch (ControlKindOf(code)) {
    case ControlKind::kNone:
      break;
    case ControlKind::kShowFrame:
      ++current_frame;
      break;
    case ControlKind::kPlaceObject: {
      PlacementNesting nesting(p, root);
      if (nesting.Allowed()) PlaceObject();
      break;
    }
    case ControlKind::kPlaceObject2: {
      PlacementNesting nesting(p, root);
      if (nesting.Allowed()) PlaceObject2(true);
      break;
    }
    case ControlKind::kPlaceObject3: {
      PlacementNesting nesting(p, root);
      if (nesting.Allowed()) PlaceObject2(false);
      break;
    }
    case ControlKind::kRemoveObject:
      RemoveObject();
      break;
    case ControlKind::kSetBackgroundColor:
      if (!internal && display_list) display_list->SetBackgroundColor(reader.ReadRGBA(false), 1);
      break;
    case ControlKind::kDoAction:
      if (!internal && !TestFlag(kTimelineSkipActions) && p) {
        // The block may run to the end of the movie's data.
        p->queue(ScriptMachine::kMainQueue)
            ->Push(p, reader.Here(), static_cast<int32_t>(int64_t{reader.Position()} + reader.lower_limit()),
                   this, ActionBlock::kActions, nullptr, ActionBlock::kNoLimit);
      }
      break;
    case ControlKind::kStartSound:
      if (!stream_channel && !TestFlag(kTimelineSkipActions)) {
        frame_markers[0] = current_frame;
        StartSound(&reader, nullptr, nullptr, -1, 0);
      }
      break;
    case ControlKind::kSoundStreamHead:
      SoundStreamHead();
      break;
    case ControlKind::kSoundStreamBlock:
      if (!stream_channel && !TestFlag(kTimelineSkipActions)) StartStreamBlock();
      break;
    case ControlKind::kFrameLabel:
      // A label that does not end inside its tag is no label.
      frame_label = LabelInTag(reader);
      break;
    case ControlKind::kDoInitAction:
      if (!internal) DoInitAction();
      break;
  }
}

int Timeline::RunToFrame(int32_t frame) {
  CorePlayer* p = player();
  if (current_frame >= frame || (p && p->stopping())) return 0;
  int result = 0;
  while (current_frame < frame && !(p && p->stopping())) {
    result = DoTag();
    if (result != 0) break;
  }
  return result;
}

void Timeline::DoImportAssets(bool version2) {
  Movie* root = root_movie;
  CorePlayer* p = root ? root->owner_player : nullptr;
  Allocator* allocator = p ? p->ScriptAllocator() : nullptr;
  if (!allocator) return;
  // The binding reads the tag again from its URL, which it skips, once
  // the library has arrived: behind the URL it would skip the names'
  // first bytes instead.
  const uint8_t* body = reader.Here();
  char* url = reader.DupStringUnchecked(allocator);
  if (!url) return;
  SecurityContext* security = root->script_object.security_context();
  if (!CheckURLAccess(context ? context->url_schemes() : nullptr, url, security, p, 1)) {
    allocator->Free(url);
    return;
  }
  root->import_body = body;
  char* resolved = p->ResolveURL(url);
  allocator->Free(url);
  if (!resolved) return;
  if (Movie* library = p->FindImportLibrary(resolved)) {
    root->import_wait = library->depth;
    // A library that failed ends the import at the next tag, binding
    // nothing: asking its site again would hold a seek back over this tag
    // for the answer.
    const bool failed = library->DataCorrupt() || library->TestMovieFlag(kMovieLibraryFailed);
    if (!failed && library->IsImportSourceReady()) root->CheckImportPermission(library);
  } else if (!version2 || reader.ReadU8() != 0) {
    root->import_wait = p->QueueImportLoad(resolved, p->TimelineSecurityContext(this));
  }
  allocator->Free(resolved);
  if (root->import_wait == -1) return;
  // Actions already queued for this timeline wait for the library too. A
  // block being run stays where it is.
  const bool running = p->runDepth > 0;
  for (int i = 0; i < kQueueCount; ++i) {
    ActionQueue* from = p->queue(i);
    if (i == kMainQueue && running) {
      from->TakeForTarget(p, this, &queues[i], true);
    } else {
      from->TakeLeadingForTarget(p, this, &queues[i]);
    }
  }
}

bool Movie::CheckImportsReady() {
  if (import_wait == -1) return true;
  if (TestMovieFlag(kMovieImportBinding) || !owner_player) return false;
  if (g_import_check_depth >= kMaxImportCheckDepth) return false;
  struct Depth {
    Depth() { ++g_import_check_depth; }
    ~Depth() { --g_import_check_depth; }
  } depth_guard;
  Movie* library = owner_player->movies().FindImportLevelMovie(import_wait);
  if (!library) return false;
  if (library != this && (library->DataCorrupt() || library->TestMovieFlag(kMovieLibraryFailed))) {
    // The library failed alone with corrupt data, or never arrived whole:
    // the import ends as a refused one does, binding nothing, and this
    // movie plays on (a library reads on to its exports).
    ImportBind(library, false);
    if (TestMovieFlag(kMovieImportLibrary)) RunToFrame(frames_loaded);
    return import_wait == -1;
  }
  if (library == this) {
    if (!TestMovieFlag(kMovieLoadCompleted)) return false;
  } else if (!library->IsImportSourceReady()) {
    return false;
  }
  CheckImportPermission(library);
  if (TestMovieFlag(kMovieImportLibrary)) RunToFrame(frames_loaded);
  return import_wait == -1;
}

bool Movie::IsImportSourceReady() {
  return TestMovieFlag(kMovieLoadCompleted) && CheckImportsReady();
}
