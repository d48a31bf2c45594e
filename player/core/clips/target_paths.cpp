// Target paths: slash paths ("/a/b"), dot paths ("_root.a.b"), level names
// and the special names "_root", "_parent", "_global" and "..", resolved to
// clips and objects; and the canonical path texts of clips.
//
// A path is read segment by segment. A segment ends at '/', at a ':' that
// is not followed by '/', at the end, and at a '.' while dots separate
// (never in old code, never after a '/' or a ".."); it keeps at most
// kMaxSegment characters and the rest of it is dropped. On a clip a segment
// names a level (first segment only), a special name or a child clip;
// anything else, and every segment once the walk left the clips, is a
// member of the object reached so far.
//
// Walks go up the display tree (parents, level roots) and never recurse;
// the tree has no cycles, so each ends at a level root.
#include <cstring>

#include "player/core/core_player.h"
#include "player/data/target_path_text.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/number_text.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"

namespace {

constexpr int kMaxSegment = 127;
// Components a qualified variable name keeps.
constexpr int kMaxComponents = 256;

bool IsClipType(int type) {
  return type == kCharacterSprite || type == kCharacterButton || type == kCharacterEditText ||
         type == kCharacterLoadedMovie;
}

// Reads the segments of a path.
class SegmentReader {
 public:
  SegmentReader(const char* path, bool dots, bool colon_plain)
      : p_(path), dots_(dots), colon_plain_(colon_plain) {}

  // The next non-empty segment into text(); false at the end.
  bool Next() {
    while (*p_) {
      length_ = 0;
      if (p_[0] == '.' && p_[1] == '.' && IsEnd(p_ + 2)) {
        // ".." is one segment, and dots no longer separate after it.
        text_[0] = text_[1] = '.';
        length_ = 2;
        p_ += 2;
        dots_ = false;
        if (*p_) ++p_;
        text_[length_] = 0;
        return true;
      }
      while (*p_ && !IsEnd(p_)) {
        if (length_ < kMaxSegment) text_[length_++] = *p_;
        ++p_;
      }
      if (*p_ == '/') dots_ = false;
      if (*p_) ++p_;
      text_[length_] = 0;
      if (length_ > 0) return true;
    }
    return false;
  }
  const char* text() const { return text_; }

 private:
  // Whether the character at p ends a segment (the one after it is read
  // only when p is not the end).
  bool IsEnd(const char* p) const {
    const char c = *p;
    return c == 0 || c == '/' || (c == ':' && !colon_plain_ && p[1] != '/') ||
           (c == '.' && dots_);
  }

  const char* p_;
  bool dots_;
  bool colon_plain_;
  int length_ = 0;
  char text_[kMaxSegment + 1];
};

// Whether a clip locks "_root" at itself: its "_lockroot" is true and its
// movie or its parent's is SWF 7 or later.
bool LocksRoot(CorePlayer* player, Timeline* clip, Timeline* parent) {
  const bool recent = (clip->root_movie && clip->root_movie->GetSwfVersion() >= 7) ||
                      (parent && parent->root_movie && parent->root_movie->GetSwfVersion() >= 7);
  if (!recent) return false;
  AsProperty* lock = clip->script_object.FindPropertyByName("_lockroot");
  return lock && player->ValueToBoolean(&lock->value);
}

}  // namespace

// ---- Clips, parents and levels ----

Movie* CorePlayer::FindLevel(int32_t level) { return FindLevelFrom(movies().level_zero(), level); }

Timeline* Clips::ParentClipOf(Timeline* clip) {
  const Timeline* parent = nullptr;
  return clip && clip->ParentTimeline(&parent) ? const_cast<Timeline*>(parent) : nullptr;
}

Timeline* Clips::RootOf(Timeline* clip) {
  const bool honour_lock = !player_->net().script_security().lock_root_override();
  for (Timeline* t = clip; t;) {
    Timeline* parent = ParentClipOf(t);
    if (!parent || (honour_lock && LocksRoot(player_, t, parent))) return t;
    t = parent;
  }
  return nullptr;
}

int32_t Clips::LevelOf(Timeline* clip) {
  Timeline* top = clip;
  for (Timeline* up = ParentClipOf(top); up; up = ParentClipOf(up)) top = up;
  if (!top || !top->IsRootMovie()) return -1;
  return player_->FindLevel(top->depth) == top ? top->depth : -1;
}

namespace {

// The first child clip of the clip with the name (exactly, or ignoring
// ASCII case).
bool IsChildClip(const CharacterInstance* c) {
  return c->timeline && c->timeline->own_instance == c && IsClipType(c->CharacterTypeOrNone());
}

Timeline* FindChildClip(Timeline* clip, const char* name, bool exact) {
  CharacterInstance* own = clip ? clip->own_instance : nullptr;
  CharacterInstance* c =
      own && own->display_list ? own->display_list->FindNamedChild(own, name, exact, &IsChildClip) : nullptr;
  return c ? c->timeline : nullptr;
}

}  // namespace

// ---- Resolution ----

AsObject* CorePlayer::ResolveTargetPath(AsObject* start, const char* path, uint32_t flags) {
  PathRules rules;
  rules.old_code = IsRunningSwf4Code();
  rules.check_access = true;
  return ResolvePath(start, path, flags, rules);
}

AsObject* CorePlayer::ResolvePath(AsObject* start, const char* path, uint32_t flags,
                                  const PathRules& rules) {
  if (!start || !path) return nullptr;
  const int version = GetActiveSwfVersion();
  const bool exact = RunningMovieHasSwf7Rules();
  const int name_version = CurrentMovieVersion();
  Allocator* cells = ScriptAllocator();
  Timeline* clip = start->GetTimeline();
  AsObject* object = clip ? nullptr : start;
  SegmentReader reader(path, !rules.old_code, (flags & kPathColonIsPlain) != 0);
  if (*path == '/') {
    // From the root of the start clip's level, in slash syntax.
    clip = clip ? clips_.RootOf(clip) : nullptr;
    if (!clip) return nullptr;
    reader = SegmentReader(path + 1, false, (flags & kPathColonIsPlain) != 0);
  }
  // Keeps the object a member value gave alive while the walk goes on.
  AsValue held = AsValue::Undefined();
  bool first = true;
  bool failed = false;
  while (!failed && reader.Next()) {
    const char* segment = reader.text();
    if (clip) {
      Timeline* next = nullptr;
      int32_t level = first ? LevelNumber(segment, true, name_version) : -1;
      if (level >= 0) {
        next = FindLevel(level);
        failed = next == nullptr;
      } else if (!rules.old_code && StrEqual(segment, "_root", exact)) {
        next = clips_.RootOf(clip);
        failed = next == nullptr;
      } else if (strcmp(segment, "..") == 0 ||
                 (!rules.old_code && StrEqual(segment, "_parent", exact))) {
        next = Clips::ParentClipOf(clip);
        failed = next == nullptr;
      } else if (version > 5 && StrEqual(segment, "_global", exact)) {
        object = GetGlobalObject(false);
        clip = nullptr;
        failed = object == nullptr;
        first = false;
        continue;
      } else {
        next = FindChildClip(clip, segment, exact);
      }
      first = false;
      if (failed) break;
      if (next) {
        clip = next;
        continue;
      }
      // No such child: a member of the clip's object.
      object = &clip->script_object;
      clip = nullptr;
    }
    first = false;
    if (flags & kPathNoMembers) {
      failed = true;
      break;
    }
    AsName* name = AsNameTable::Intern(segment, this);
    AsValue member = AsValue::Undefined();
    const bool found = name && LookupVariable(object, name, &member, 0, nullptr);
    if (name) name->DropRef();
    AsObject* next = found ? ValueToObject(&member) : nullptr;
    if (!next) {
      member.Release(cells);
      failed = true;
      break;
    }
    held.Move(cells, &member);
    Timeline* next_clip = next->GetTimeline();
    if (next_clip && next != GetGlobalObject(false)) {
      clip = next_clip;
      object = nullptr;
    } else {
      object = next;
    }
  }
  AsObject* result = failed ? nullptr : clip ? &clip->script_object : object;
  if (result && rules.check_access && !CheckObjectAccess(result, 0)) result = nullptr;
  // An object that only the walk held goes now: it names nothing.
  if (result && result == held.GetObject() && result->ref_count() == 1 &&
      result->hold_count() == 0) {
    result = nullptr;
  }
  held.Release(cells);
  return result;
}

Timeline* CorePlayer::FindTargetFrom(Timeline* clip, const char* path) {
  if (!clip) clip = movies().level_zero();
  AsObject* object = ResolveTargetPath(&clip->script_object, path, 0);
  return object ? object->GetTimeline() : nullptr;
}

Timeline* CorePlayer::FindTarget(Timeline* base, const char* path, bool /*raise_path_word*/) {
  Timeline* target = base && path ? FindTargetFrom(base, path) : nullptr;
  // A target is acted on (its properties, frames, clips, loads): naming
  // another movie's root is not enough, the code must reach the movie.
  return target && CanAccessTimeline(target, kAccessToChange) ? target : nullptr;
}

AsObject* CorePlayer::FindClipByTargetPath(const char* path) {
  // A clip reference keeps its clip's dot path: read as dot syntax
  // whatever code runs, children only, without the access test (the
  // reference's owner tests that).
  if (!path || !movies().level_zero()) return nullptr;
  PathRules rules;
  rules.old_code = false;
  rules.check_access = false;
  AsObject* object =
      ResolvePath(&movies().level_zero()->script_object, path, kPathNoMembers, rules);
  return object && object->GetTimeline() ? object : nullptr;
}

const char* CorePlayer::FindVariableSeparator(const char* path) {
  return ::FindVariableSeparator(path, IsRunningSwf4Code(), CurrentMovieVersion());
}

Timeline* CorePlayer::SplitTargetPath(const char* text, const char** name) {
  *name = text;
  if (!text) return nullptr;
  const char* separator = FindVariableSeparator(text);
  if (!separator) return movies().level_zero();
  *name = separator + 1;
  StringBuffer path(ScriptAllocator(), 5);
  path.AppendN(text, static_cast<size_t>(separator - text));
  if (separator > text && path.length() == 0) return nullptr;
  return FindTargetFrom(movies().level_zero(), path.c_str());
}

// ---- Path texts ----

bool CorePlayer::GetTargetPath(StringBuffer* out, Timeline* clip, char separator) {
  if (!out || !clip) return false;
  // The clips from the level root down, gathered bottom up.
  int32_t depth = 0;
  for (Timeline* t = clip; t; t = Clips::ParentClipOf(t)) ++depth;
  Allocator* heap = HeapAllocator();
  auto** chain =
      static_cast<Timeline**>(heap ? heap->Alloc(sizeof(Timeline*) * depth) : nullptr);
  if (!chain) return false;
  int32_t i = depth;
  for (Timeline* t = clip; t; t = Clips::ParentClipOf(t)) chain[--i] = t;
  const int32_t level = clips_.LevelOf(clip);
  if (separator == '/') {
    if (depth == 1 && level <= 0) {
      out->Append("/");
    } else if (level > 0) {
      LevelName(out, level);
    }
    for (i = 1; i < depth; ++i) {
      AsName* name = chain[i]->own_instance ? chain[i]->own_instance->name : nullptr;
      out->Append("/");
      out->Append(name && name->text() ? name->text() : "?");
    }
  } else {
    if (level >= 0) {
      LevelName(out, level);
    } else {
      out->Append("_root");
    }
    for (i = 1; i < depth; ++i) {
      AsName* name = chain[i]->own_instance ? chain[i]->own_instance->name : nullptr;
      out->Append(".");
      out->Append(name && name->text() ? name->text() : "");
    }
  }
  heap->Free(chain);
  return true;
}

char* CorePlayer::GetTargetPath(Timeline* timeline) {
  if (!timeline || !ScriptAllocator()) return nullptr;
  StringBuffer path(ScriptAllocator(), 5);
  if (!GetTargetPath(&path, timeline, '.') || !path.data()) return nullptr;
  size_t length = 0;
  return path.Detach(&length);
}

char* CorePlayer::QualifyVariablePath(Timeline* timeline, const char* name) {
  if (!name || !ScriptAllocator()) return nullptr;
  const char* separator = FindVariableSeparator(name);
  if (separator && separator > name) {
    StringBuffer path(ScriptAllocator(), 5);
    path.AppendN(name, static_cast<size_t>(separator - name));
    Timeline* clip = path.length() ? FindTargetFrom(timeline, path.c_str()) : nullptr;
    if (clip) {
      StringBuffer slash(ScriptAllocator(), 5);
      GetTargetPath(&slash, clip, '/');
      StringBuffer out(ScriptAllocator(), 5);
      if (slash.CharAt(0) == '/') out.Append("_level0");
      out.Append(slash.c_str());
      out.Append(":");
      out.Append(separator + 1);
      size_t length = 0;
      return out.data() ? out.Detach(&length) : nullptr;
    }
  }
  return QualifyVariableName(timeline, name);
}

char* CorePlayer::QualifyVariableName(Timeline* timeline, const char* name) {
  if (!name || !ScriptAllocator()) return nullptr;
  struct Component {
    const char* text;
    size_t length;
  };
  Component components[kMaxComponents];
  int count = 0;
  int32_t level = 0;
  if (timeline) {
    // The timeline's own clips, from the level root down.
    int32_t depth = 0;
    for (Timeline* t = timeline; t; t = Clips::ParentClipOf(t)) ++depth;
    level = clips_.LevelOf(timeline);
    if (level < 0) level = 0;
    int skip = depth - 1 > kMaxComponents ? depth - 1 - kMaxComponents : 0;
    count = depth - 1 - skip;
    int i = count;
    for (Timeline* t = timeline; t && Clips::ParentClipOf(t); t = Clips::ParentClipOf(t)) {
      if (skip > 0) {
        --skip;
        continue;
      }
      AsName* n = t->own_instance ? t->own_instance->name : nullptr;
      const char* text = n && n->text() ? n->text() : "";
      components[--i] = Component{text, strlen(text)};
    }
  }
  const bool exact = RunningMovieHasSwf7Rules();
  const int name_version = CurrentMovieVersion();
  if (*name == '/') count = 0;
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '.' && *end != ':') ++end;
    const size_t length = static_cast<size_t>(end - p);
    // A component is compared as a whole: copy it out for the name tests.
    char word[kMaxSegment + 1];
    const size_t kept = length < kMaxSegment ? length : kMaxSegment;
    memcpy(word, p, kept);
    word[kept] = 0;
    const int32_t named_level = length ? LevelNumber(word, true, name_version) : -1;
    if (length == 0) {
      // Separators in a row, or ".." read as two dots: ".." drops one.
      if (*end == '.' && end[1] == '.') {
        if (count > 0) --count;
        ++end;
      }
    } else if (StrEqual(word, "_parent", exact)) {
      if (count > 0) --count;
    } else if (StrEqual(word, "_root", exact)) {
      count = 0;
    } else if (StrEqual(word, "_global", exact)) {
      count = 0;
      level = kGlobalLevel;
    } else if (named_level >= 0) {
      count = 0;
      level = named_level;
    } else if (count < kMaxComponents) {
      components[count++] = Component{p, length};
    }
    p = *end ? end + 1 : end;
  }
  StringBuffer out(ScriptAllocator(), 5);
  LevelName(&out, level);
  for (int i = 0; i < count; ++i) {
    out.Append(i + 1 == count ? ":" : "/");
    out.AppendN(components[i].text, components[i].length);
  }
  size_t length = 0;
  return out.data() ? out.Detach(&length) : nullptr;
}

// ---- Level walks ----

Movie* FindLevelFrom(Movie* movie, int32_t level) {
  for (; movie; movie = movie->next_movie) {
    if (movie->depth == level) return movie;
  }
  return nullptr;
}

// ---- Frames ----

bool CorePlayer::ResolveFrame(const char* reference, Timeline* target, Timeline** timeline,
                              int* frame) {
  *timeline = nullptr;
  if (!reference || !target) return false;
  // "path:frame" names the frame of another clip; the frame part is the
  // text after the last ':'.
  const char* colon = strrchr(reference, ':');
  const char* frame_text = reference;
  Timeline* clip = target;
  if (colon) {
    StringBuffer path(ScriptAllocator(), 5);
    path.AppendN(reference, static_cast<size_t>(colon - reference));
    if (colon > reference && path.length() == 0) return false;
    clip = path.length() ? FindTargetFrom(target, path.c_str()) : target;
    frame_text = colon + 1;
  }
  if (!clip || !CanAccessTimeline(clip, kAccessToChange)) return false;
  FixedNumber number;
  if (ParseNumberText(frame_text, &number, true)) {
    *frame = static_cast<int>(number.ToInt()) - 1;
  } else {
    *frame = clip->FindLabeledFrame(frame_text, 0);
    if (*frame < 0) return false;
  }
  *timeline = clip;
  return true;
}
