/*
 * Keeps the registered fonts in a singly linked list whose tail pointer lets additions go at the
 * end without a walk. Import movies are found by their depth. Forget keeps the walk cursors valid,
 * and must run while the departing timeline's own links can still be read.
 */
#include "player/core/movies/level_list.h"

#include <new>

#include "player/runtime/allocator.h"

LevelList::~LevelList() { ClearRegisteredFonts(); }

void LevelList::ClearRegisteredFonts() {
  while (RegisteredFont* f = registered_fonts_) {
    registered_fonts_ = f->next;
    delete f;
  }
  // A stale tail would make the next addition write into a freed record.
  registered_fonts_tail_ = nullptr;
}

void LevelList::RemoveRegisteredFont(const char* name) {
  RegisteredFont* previous = nullptr;
  for (RegisteredFont* f = registered_fonts_; f; previous = f, f = f->next) {
    // Compares pointers, not text: an equal name stored elsewhere does not match.
    if (f->name != name) continue;
    (previous ? previous->next : registered_fonts_) = f->next;
    // Removing the only record leaves the tail null, matching the empty head.
    if (registered_fonts_tail_ == f) registered_fonts_tail_ = previous;
    delete f;
    return;
  }
}

bool LevelList::AddRegisteredFont(Allocator* allocator, const char* name, CharacterEntry* font,
                                  Movie* movie) {
  void* block = AllocatorNew(sizeof(RegisteredFont), allocator, 1);
  if (!block) return false;
  // Only the name's pointer is kept, so its text must outlive the record.
  RegisteredFont* record = new (block) RegisteredFont{nullptr, movie, font, name};
  if (registered_fonts_tail_) {
    registered_fonts_tail_->next = record;
  } else {
    registered_fonts_ = record;
  }
  registered_fonts_tail_ = record;
  return true;
}

Movie* LevelList::FindImportLevel(int32_t level) {
  // Only the import list: an import level's number is no level's, and a
  // library still queued must not be taken for the level of that number.
  for (Movie* m = import_movies_; m; m = m->next_movie) {
    if (m->depth == level) return m;
  }
  return nullptr;
}

void LevelList::Forget(Timeline* timeline) {
  if (timeline_cursor_ && timeline_cursor_ == timeline) {
    timeline_cursor_ = timeline->next_timeline;
  }
  if (load_init_cursor_ && static_cast<Timeline*>(load_init_cursor_) == timeline) {
    load_init_cursor_ = load_init_cursor_->next_movie;
  }
  if (synced_level_ && static_cast<Timeline*>(synced_level_) == timeline) synced_level_ = nullptr;
}
