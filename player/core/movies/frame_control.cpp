// Frame control: a timeline moves only by reading tags forward. A forward
// jump reads on; a backward jump restarts at the first tag and rebuilds the
// clip's children, so that instances present in the old and the new frame
// keep their identity. Frames passed over on the way run with actions and
// sounds suppressed; only the target frame runs its actions.
//
// A movie whose data is still arriving starts here too: level 0's first
// frame opens the player's event queue and frame timer, and the first frame
// of any other loaded movie fires its load clip event.
#include "player/core/movies/broken_swf_movie.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "player/text/edit_text.h"

namespace {

// The creation flag under which a whole file whose first frame never
// completes is not reported.
constexpr uint32_t kCreateTolerateIncompleteFirstFrame = 0x20000000;

// Content the player does not run: the built-in movie takes the movie's
// place. The movie is emptied first (a clip that met such content left it
// standing).
void LoadBrokenMovie(Movie* movie) {
  movie->Reset();
  movie->LoadFromMemory(const_cast<uint8_t*>(kBrokenSwfMovie),
                        static_cast<int32_t>(kBrokenSwfMovieSize), Movie::kLoadCopy);
}

// A movie whose root sits in a text field (a file loaded into an inline
// image's clip) tells the field its frame size.
void NotifyInlineImageMovie(Movie* movie) {
  CharacterInstance* root = movie ? movie->own_instance : nullptr;
  CharacterInstance* parent = root ? root->parent : nullptr;
  EditText* field = EditText::Of(parent);
  if (!field || !field->GetInlineImages()) return;
  // Pixels of the frame, widened first: a frame may be any size.
  int64_t width = (int64_t{movie->frame_rect.xmax} - movie->frame_rect.xmin) / 20;
  int64_t height = (int64_t{movie->frame_rect.ymax} - movie->frame_rect.ymin) / 20;
  if (movie->image_scale_factor > 0) {
    width *= movie->image_scale_factor;
    height *= movie->image_scale_factor;
  }
  constexpr int64_t kMaxPixels = 0x7FFFFFF;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < 0 ? 0 : v > kMaxPixels ? kMaxPixels : v);
  };
  field->OnImageLoaded(root, clamp(width), clamp(height));
}

}  // namespace

void Timeline::GotoFrame(int32_t frame) {
  Stop();
  SeekFrame(frame < 0 ? 0 : frame, true);
}

void Timeline::Play(bool rewind) {
  SetFlag(kTimelinePlayRequested, true);
  if (rewind && !TestFlag(kTimelineLoop) && current_frame >= frame_count - 1) GotoFrame(0);
  SetFlag(kTimelinePlaying, true);
}

bool Timeline::PlaceOwnInstance() {
  Movie* root = root_movie;
  if (!display_list || !root) return false;
  CharacterEntry* entry = root->dictionary.FindOwn(kCharIdMovieRoot);
  if (!entry) {
    entry = root->CreateCharacter(kCharIdMovieRoot);
    if (!entry) return false;
    entry->type = kCharacterMovieRoot;
  }
  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter;
  record.character = entry;
  record.depth = depth;
  CharacterInstance* instance = display_list->PlaceObject(display_list->root(), record);
  if (!instance) return false;
  instance->timeline = this;
  own_instance = instance;
  SetFlag(kTimelineTransformStale, true);
  return true;
}

int Timeline::SeekFrame(int32_t frame, bool seek_mode) {
  if (load_status != 0) return load_status;
  Movie* root = root_movie;
  // A movie that met corrupt data stays as it stands.
  if (!root || root->DataCorrupt()) return -1;
  if (!root->TestMovieFlag(kMovieHeaderParsed)) return 1;
  const bool library_root = root == this && root->TestMovieFlag(kMovieImportLibrary);
  if (library_root && !(root->load_flags & kLoadStreamingSound)) return 0;
  if (TestFlag(kTimelineUnloaded)) return 0;
  if (!own_instance && !library_root && !PlaceOwnInstance()) return -2;
  if (!seek_mode) return RunToFrame(frame);

  SetFlag(kTimelineSeeking, true);
  int result;
  if (frame < current_frame) {
    reader.Seek(first_tag_position);
    current_frame = -1;
    frame_label = nullptr;
    SetFlag(kTimelineEnded, false);
    // One rebuild at a time: a nested one replays without merging.
    const bool rebuild = display_list && own_instance && !display_list->rebuilding();
    if (rebuild) display_list->BeginRebuild(own_instance);
    result = SeekThrough(frame);
    if (rebuild) display_list->MergeRebuiltChildren();
  } else {
    result = SeekThrough(frame);
  }
  SetFlag(kTimelineSeeking, false);
  return result;
}

int Timeline::SeekThrough(int32_t frame) {
  SetFlag(kTimelineSkipActions | kTimelinePlayRequested, true);
  RunToFrame(frame - 1);
  SetFlag(kTimelineSkipActions, false);
  return RunToFrame(frame);
}

void Timeline::AdvanceFrame(int32_t frames, bool refresh) {
  if (TestFlag(kTimelineShownAtCreation)) {
    SetFlag(kTimelineShownAtCreation, false);
    return;
  }
  if (TestFlag(kTimelineUnloaded)) return;
  last_clip_event_result = clip_actions.Fire(kClipFlagEnterFrame, 0, 0, false, nullptr) ? 1 : 0;
  if (!TestFlag(kTimelinePlaying) && !refresh) return;
  Movie* root = root_movie;
  if (!root) return;
  int64_t target = int64_t{current_frame} + frames;
  if (root == this && target > root->frames_loaded) target = root->frames_loaded;
  int result;
  if (refresh) {
    const int32_t frame = current_frame;
    current_frame = frame + 1;
    result = SeekFrame(frame, true);
  } else {
    result = SeekFrame(static_cast<int32_t>(target), false);
  }
  if (result == 1) return;
  if (result == -5) {
    StopStreamSound();
    // This clip may go with the movie's content: nothing of it is touched
    // afterwards.
    LoadBrokenMovie(root);
    return;
  }
  if (result < 0) {
    StopStreamSound();
    SetFlag(kTimelinePlaying, false);
    return;
  }
  if (result == 2) {
    StopStreamSound();
    if (TestFlag(kTimelineLoop) && frame_count > 1) {
      SeekFrame(0, true);
    } else {
      SetFlag(kTimelinePlaying, false);
    }
  }
}

void Movie::ShowFirstFrame() {
  CorePlayer* p = owner_player;
  if (!p) return;
  ScriptMachine::CurrentMovieScope scope(p, this);
  const bool all_bytes = reader.data() && data_length >= total_length;
  if (IsLevelZero()) {
    if (p->rootMovieLoaded) return;
    int b;
    bool complete;
    if (!inflate) {
      b = SeekFrame(0, true);
      complete = b == 0 || all_bytes;
    } else if (frames_loaded >= 0 || all_bytes) {
      b = SeekFrame(0, true);
      complete = true;
    } else {
      b = 1;
      complete = false;
    }
    if (b == -5) {
      LoadBrokenMovie(this);
      return;
    }
    if (p->stopping()) return;
    if (complete) {
      p->rootMovieLoaded = 1;
      p->EnsureFrameTimer();
      p->UpdateView(2, true);
    } else if (context && context->data_complete() &&
               !(context->creation_flags() & kCreateTolerateIncompleteFirstFrame) && b == 1) {
      // The whole file is there and its first frame is still incomplete.
      ReportCorruptData();
    } else {
      p->UpdateView(2, false);
    }
    return;
  }
  if (TestFlag(kTimelineLoadFired) || TestMovieFlag(kMovieFirstFrameShown)) return;
  if (!(frames_loaded >= 0 || all_bytes)) return;
  SetMovieFlag(kMovieFirstFrameShown, true);
  clip_actions.Fire(kClipFlagLoad, 0, 0, true, nullptr);
  NotifyInlineImageMovie(this);
}

void Movie::OnLoadComplete(bool no_first_frame) {
  const bool special = (load_flags & kLoadIntoObject) || content_type == kContentClipData ||
                       content_type == kContentSound || content_type == kContentSoundAccepted;
  if (special && !CarriesData() && !TestMovieFlag(kMoviePolicyFileLoad) && !sound_loader) {
    ProcessHeader();
  }
  if (!no_first_frame) ShowFirstFrame();
}

void Movie::OnDataArrived() {
  const bool was_complete = context && context->data_complete();
  if (context) context->set_data_complete(false);
  if (!CarriesData() && !TestMovieFlag(kMoviePolicyFileLoad) && !sound_loader) {
    ProcessHeader();
  }
  if (content_type == kContentSwf) ShowFirstFrame();
  if (context) context->set_data_complete(was_complete);
}

void CorePlayer::OnGotoFrameEvent(int32_t frame) {
  movies().level_zero()->GotoFrame(frame);
  if (runDepth == 0) {
    RunActionQueue(1, 0);
    UpdateDirtyArea();
  }
}

void PlayerMovies::AdvanceLevel(Movie* level) {
  // The clips of the level first, newest first, then the level itself: a
  // clip that the level's frame places shows its first frame this tick and
  // advances from the next one. Clips placed meanwhile are ahead of the
  // cursor; clips that go are skipped.
  //
  // The level's clips are those whose own instance is below the level's
  // instance (a child of the display root). One walk of that subtree marks
  // their timelines with this pass, rather than a walk up from every
  // running clip to its level, which costs the tree's depth per clip.
  static uint32_t last_pass = 0;
  if (++last_pass == 0) last_pass = 1;
  const uint32_t pass = last_pass;
  DisplayList* display = player_.display_list();
  CharacterInstance* top = level->own_instance;
  if (top && top->parent == display->root()) {
    for (CharacterInstance* p = top; p; p = p->NextInSubtree(top)) {
      Timeline* own = p->timeline;
      if (own && own->own_instance == p) own->advance_pass = pass;
    }
  }
  // The timelines of a movie whose run waits aside for its share stand
  // still, as all do while a run is suspended.
  const bool held = player_.HasParkedRuns();
  levels_.set_timeline_cursor(display->timelines());
  while (Timeline* t = levels_.timeline_cursor()) {
    levels_.set_timeline_cursor(t->next_timeline);
    if (t != level && t->advance_pass == pass && t->own_instance && !(held && HeldTimeline(t))) {
      t->AdvanceFrame(1, false);
    }
    if (player_.stopping()) break;
  }
  levels_.set_timeline_cursor(nullptr);
  if (!player_.stopping() && !(held && HeldTimeline(level))) level->AdvanceFrame(1, false);
}

bool PlayerMovies::HeldTimeline(Timeline* timeline) {
  SecurityContext* context = player_.TimelineSecurityContext(timeline);
  return context && context->parked_run();
}

void CorePlayer::TimelinePlay(Timeline* timeline) {
  // As the other timeline actions (CorePlayer::TimelineGotoFrame).
  if (timeline && CanAccessTimeline(timeline, ScriptPlayer::kAccessToChange)) timeline->Play(false);
}

void PlayerMovies::ShowLevelZeroFirstFrame() { level_zero()->ShowFirstFrame(); }

void PlayerMovies::RestartLevels() {
  for (Movie* level = level_zero(); level; level = level->next_movie) {
    if (level->TestMovieFlag(kMovieInternal)) continue;
    if (level->current_frame == 0) level->current_frame = 1;
    level->GotoFrame(0);
    level->SetFlag(kTimelinePlaying, true);
  }
}
