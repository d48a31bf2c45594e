// Symbols shared between movies: the init actions of sprites (DoInitAction),
// the names a movie exports (ExportAssets), the lookup of an exported name,
// the permission of an import (the library site's policy files decide it)
// and the binding of an import once its library has arrived.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/net/security_request.h"
#include "player/core/movies/timeline.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

constexpr int kTagDoInitAction = 59;
// The policy mode of an import between old movies: their relaxed domains.
constexpr int32_t kImportRelaxedMode = 0;
// Libraries that import from each other would send a lookup round for
// ever; the import readiness check stops at the same depth.
constexpr int kMaxExportLookupDepth = 16;

Allocator* NameAllocator(const Movie* movie) {
  return movie && movie->context ? movie->context->SmallObjectAllocator() : nullptr;
}

// The count of an export or import list; false (reported as corrupt data
// of the movie whose list it is) when fewer than two bytes remain.
bool ReadListCount(SwfReader* r, Movie* movie, uint16_t* count) {
  if (!r->IsInsideLimits() || int64_t{r->upper_limit()} - r->Position() < 2) {
    movie->ReportCorruptData();
    return false;
  }
  *count = r->ReadU16();
  return true;
}

// The id of a list entry; false (reported) when the list is cut short.
bool ReadListId(SwfReader* r, Movie* movie, uint16_t* id) {
  if (int64_t{r->upper_limit()} - r->Position() < 2) {
    movie->ReportCorruptData();
    return false;
  }
  *id = r->ReadU16();
  return true;
}

// Queues an init-action body (the bytes after its sprite id) at the reader's
// position on the player's init queue, bounded by the reader's buffer in
// front and by `limit` bytes after (kNoLimit: to the end of the target's
// movie). It runs under `rights` (null: the target's movie's).
void QueueInitBody(CorePlayer* p, const SwfReader& reader, Timeline* target, int32_t limit,
                   SecurityContext* rights) {
  p->queue(ScriptMachine::kInitQueue)
      ->Push(p, reader.Here(),
             static_cast<int32_t>(int64_t{reader.Position()} + reader.lower_limit()), target,
             ActionBlock::kActions, rights, limit);
}

// Enters the name (from the movie's name allocator) for the entry; true
// when the table took the name. An entry exported before under the same
// name loses it, as the table frees its old key.
bool EnterExport(Movie* movie, char* name, CharacterEntry* entry) {
  uintptr_t old = 0;
  if (movie->export_table.Find(name, &old) && old) {
    auto* previous = reinterpret_cast<CharacterEntry*>(old);
    if (previous->export_name && previous->export_name != name) previous->export_name = nullptr;
  }
  if (movie->export_table.Set(name, reinterpret_cast<uintptr_t>(entry))) return true;
  // A failed growth still keeps the pair.
  uintptr_t now = 0;
  return movie->export_table.Find(name, &now) && now == reinterpret_cast<uintptr_t>(entry);
}

CharacterEntry* FindExported(Movie* movie, const char* name, int depth);

struct ImportSearch {
  const char* name;
  int depth;
  CharacterEntry* found;
};

int SearchImport(uintptr_t value, void* argument) {
  auto* search = static_cast<ImportSearch*>(argument);
  // A library that went names nothing.
  const LibraryLink* link = reinterpret_cast<const LibraryLink*>(value);
  search->found = link ? FindExported(link->movie, search->name, search->depth) : nullptr;
  return search->found ? 0 : 1;
}

CharacterEntry* FindExported(Movie* movie, const char* name, int depth) {
  if (!movie || !name || depth > kMaxExportLookupDepth) return nullptr;
  uintptr_t found = 0;
  if (movie->export_table.Find(name, &found) && found) {
    return reinterpret_cast<CharacterEntry*>(found);
  }
  if (movie->swf_version > 5) {
    ImportSearch search = {name, depth + 1, nullptr};
    movie->import_table.ForEachUntil(&SearchImport, &search);
    if (search.found) return search.found;
  }
  return movie->host_movie ? FindExported(movie->host_movie, name, depth + 1) : nullptr;
}

}  // namespace

void Timeline::DoInitAction() {
  Movie* root = root_movie;
  CorePlayer* p = root ? root->owner_player : nullptr;
  const uint16_t id = reader.ReadU16();
  if (!p || !reader.Ok()) return;
  CharacterEntry* sprite = root->FindCharacter(id);
  // Only the first init actions of a sprite run.
  if (!sprite || sprite->type != kCharacterSprite || sprite->u.sprite.init_actions_done) return;
  QueueInitBody(p, reader, this, ActionBlock::kNoLimit, nullptr);
  sprite->u.sprite.init_actions_done = 1;
}

void Timeline::ExportAssets() {
  Movie* root = root_movie;
  CorePlayer* p = root ? root->owner_player : nullptr;
  Allocator* names = NameAllocator(root);
  uint16_t count = 0;
  if (!p || !names || !ReadListCount(&reader, root, &count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    if (!ReadListId(&reader, root, &id)) return;
    char* name = reader.DupString(names);
    if (!name) continue;
    CharacterEntry* entry = name[0] ? root->FindCharacter(id) : nullptr;
    if (entry && EnterExport(root, name, entry)) {
      entry->export_name = name;
    } else {
      names->Free(name);
    }
  }
}

CharacterEntry* Movie::FindExportedCharacter(const char* name) {
  return FindExported(this, name, 0);
}

CharacterEntry* Timeline::FindExportedCharacter(const char* name) {
  CharacterEntry* entry = root_movie ? root_movie->FindExportedCharacter(name) : nullptr;
  if (!entry && host_movie) entry = host_movie->FindExportedCharacter(name);
  return entry;
}

void Movie::CheckImportPermission(Movie* exporter) {
  SecurityContext* mine = script_object.security_context();
  SecurityContext* theirs = exporter ? exporter->script_object.security_context() : nullptr;
  if (!mine || !theirs || !owner_player) {
    ImportBind(exporter, false);
    return;
  }
  if (mine->swf_version() <= 5) {
    ImportBind(exporter, theirs->swf_version() <= 5);
    return;
  }
  const bool strict = mine->IsPrivileged() || theirs->IsPrivileged() ||
                      mine->swf_version() > 6 || theirs->swf_version() > 6;
  // The library's site decides through its policy files, as for a load:
  // the answer may come at once or once they were read.
  SecurityRequest* check = SecurityRequest::Create(
      owner_player, mine, &ImportPermissionDecided, exporter->url.full_text().c_str(), nullptr,
      strict ? SecurityRequest::kStrictMode : kImportRelaxedMode);
  if (!check) return;
  MovieRef* importer_ref = GetMovieReference();
  MovieRef* exporter_ref = exporter->GetMovieReference();
  if (!importer_ref || !exporter_ref) {
    SecurityRequest::Destroy(check);
    return;
  }
  ++importer_ref->count;
  ++exporter_ref->count;
  check->movie_ref = importer_ref;
  check->caller_data = exporter_ref;
  check->release_caller_data = &ReleaseExporterRef;
  check->request_id = static_cast<uint32_t>(exporter->load_stream_id);
  SetMovieFlag(kMovieImportBinding, true);
  owner_player->RequestPolicyCheck(check);
}

void Movie::ImportPermissionDecided(SecurityRequest* check, bool allowed) {
  Movie* importer = check->movie_ref ? check->movie_ref->movie : nullptr;
  if (!importer || !importer->TestMovieFlag(kMovieImportBinding)) return;
  const MovieRef* exporter_ref = static_cast<const MovieRef*>(check->caller_data);
  Movie* exporter = exporter_ref ? exporter_ref->movie : nullptr;
  CorePlayer* p = importer->owner_player;
  if (exporter && (!p || p->movies().FindImportLevelMovie(importer->import_wait) != exporter)) {
    // The importer took other content while it asked: that content's own
    // import asks again.
    importer->SetMovieFlag(kMovieImportBinding, false);
    return;
  }
  importer->OnImportPermission(exporter, allowed);
}

void Movie::ReleaseExporterRef(SecurityRequest* check) {
  MovieRef::Release(static_cast<MovieRef*>(check->caller_data),
                    check->player->HeapAllocator());
  check->caller_data = nullptr;
}

void Movie::OnImportPermission(Movie* exporter, bool allowed) {
  SetMovieFlag(kMovieImportBinding, false);
  ImportBind(exporter, allowed && exporter);
}

void Movie::ImportBind(Movie* exporter, bool allowed) {
  CorePlayer* p = owner_player;
  if (p) {
    // The actions held back while the library loaded run now.
    for (int i = 0; i < kQueueCount; ++i) queues[i].TakeForTarget(p, this, p->queue(i), false);
  }
  Allocator* names = NameAllocator(this);
  // A library with a malformed tag failed alone: the import binds nothing.
  if (allowed && exporter && p && names && import_body && exporter->TagsWhole()) {
    BindImportedNames(exporter, names);
  }
  root_movie->import_wait = -1;
  root_movie->import_body = nullptr;
}

void Movie::BindImportedNames(Movie* exporter, Allocator* names) {
  const uint8_t* base = data();
  if (!base || import_body < base || import_body - base > data_length) return;
  const int32_t version = GetSwfVersion();
  SwfReader r;
  r.Attach(this, base, static_cast<int32_t>(import_body - base), version, data_length, 0);
  r.SkipString();
  if (version > 7) r.Skip(2);
  uint16_t count = 0;
  if (!ReadListCount(&r, this, &count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    if (!ReadListId(&r, this, &id)) break;
    char* name = r.DupString(names);
    if (!name) break;
    CharacterEntry* found = FindCharacter(id) ? nullptr : exporter->FindExportedCharacter(name);
    Movie* library = found ? found->owner : nullptr;
    // Alias and table hold the library by its link, which its unload clears.
    LibraryLink* link = library ? library->GetLibraryLink() : nullptr;
    CharacterEntry* alias = link ? CreateCharacter(id) : nullptr;
    if (alias) {
      alias->type = kCharacterImportAlias;
      alias->tag_code = static_cast<uint8_t>(reader.tag_code());
      alias->data = reinterpret_cast<const uint8_t*>(found);
      alias->u.words[0] = link;
      ++link->count;
      const uintptr_t key = reinterpret_cast<uintptr_t>(link);
      uintptr_t seen = 0;
      const bool listed = import_table.Find(key, &seen);
      if (!listed && import_table.Set(key, key)) ++link->count;
      if (version >= 6) {
        // The library's init actions run once; every name this movie
        // imports it exports again, as its own alias (a name found through
        // the import table would answer the library's entry and id).
        if (!listed) QueueLibraryInitActions(library);
        const size_t n = strlen(name) + 1;
        if (char* copy = static_cast<char*>(names->Alloc(n))) {
          memcpy(copy, name, n);
          if (!EnterExport(this, copy, alias)) names->Free(copy);
        }
      }
    }
    names->Free(name);
  }
}

void Movie::QueueLibraryInitActions(Movie* library) {
  CorePlayer* p = owner_player;
  const uint8_t* base = library->data();
  // The library's code runs with the library's rights on this movie's
  // timeline, never with this movie's: a library without a context of its
  // own runs none.
  SecurityContext* rights = library->script_object.security_context();
  if (!p || !base || !rights) return;
  SwfReader tags;
  tags.Attach(library, base, library->first_tag_position, library->GetSwfVersion(),
              library->data_length, 0);
  for (;;) {
    // A malformed tag: the reader reported it to the library, which fails.
    const int code = tags.NextTag(library->data_length);
    if (code <= 0) return;
    if (code == kTagDoInitAction && tags.tag_end() - tags.Position() > 2) {
      // The block runs for this movie but lies in the library's data: its
      // own tag bounds it, not this movie's data.
      tags.Skip(2);
      QueueInitBody(p, tags, this, tags.tag_end() - tags.Position(), rights);
    }
    tags.SkipToTagEnd();
  }
}
