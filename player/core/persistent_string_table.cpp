// The one text old movies keep between runs, per movie: kept in the map by
// the movie's digest, read from the host's persistent block of that digest
// when such a movie starts and written back through the host's
// persistent-data call under that same key (a text belongs to the movie
// that stored it, not to whichever movie is at the root by then).
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/host_records.h"

namespace {

// The host's word for a store without a limit.
constexpr int32_t kNoLimit = -2;
// No host's store holds a text this long for one movie.
constexpr uint32_t kMaxText = 1u << 24;

EI_Text KeyText(const char* key) {
  return EI_Text{key, kTextCodePage, static_cast<uint32_t>(std::strlen(key))};
}

// An owned copy, or null for an empty text (held as no text).
char* CopyText(const char* text) {
  if (!text || !*text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(operator new(n, std::nothrow));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Writes one entry's text under its own key.
void SaveEntry(uintptr_t /*key*/, uintptr_t value, void* player_arg, void* /*unused*/) {
  auto* player = static_cast<CorePlayer*>(player_arg);
  auto* record = reinterpret_cast<PersistentStringValue*>(value);
  if (!record || !record->key) return;
  EI_Text movie = KeyText(record->key);
  if (!record->text) {
    player->SetPersistentData(&movie, nullptr, nullptr, 0, 0);
    return;
  }
  const size_t n = std::strlen(record->text) + 1;
  auto* copy = static_cast<char*>(operator new(n, std::nothrow));
  if (!copy) return;
  std::memcpy(copy, record->text, n);
  player->SetPersistentData(&movie, nullptr, copy, static_cast<uint32_t>(n), 0);
  operator delete(copy);
}

// The record whose key text is the key, or null (a walk: the table holds a
// text for each movie that was at the root, one as a rule).
struct KeySearch {
  const char* key;
  PersistentStringValue* found;
};

int MatchKey(uintptr_t value, void* search_arg) {
  auto* search = static_cast<KeySearch*>(search_arg);
  auto* record = reinterpret_cast<PersistentStringValue*>(value);
  if (record && record->key && std::strcmp(record->key, search->key) == 0) {
    search->found = record;
    return 0;
  }
  return 1;
}

PersistentStringValue* FindRecord(PersistentStringMap* map, const char* key) {
  KeySearch search{key, nullptr};
  if (map && key) map->ForEachUntil(MatchKey, &search);
  return search.found;
}

}  // namespace

const char* PersistentStringTable::Lookup(const char* key) {
  const PersistentStringValue* record = FindRecord(map_, key);
  return record && record->text && *record->text ? record->text : nullptr;
}

void PersistentStringTable::Set(const char* key, const char* text) {
  if (!map_ || !key) return;
  if (PersistentStringValue* record = FindRecord(map_, key)) {
    char* copy = CopyText(text);
    if (text && *text && !copy) return;  // keeps the old text without memory
    operator delete(record->text);
    record->text = copy;
    return;
  }
  auto* record = static_cast<PersistentStringValue*>(
      operator new(sizeof(PersistentStringValue), std::nothrow));
  if (!record) return;
  record->owner = map_->owner();
  record->text = CopyText(text);
  record->key = CopyText(key);
  if (!record->key || (text && *text && !record->text) ||
      !map_->Set(reinterpret_cast<uintptr_t>(record->key), reinterpret_cast<uintptr_t>(record))) {
    operator delete(record->text);
    operator delete(record->key);
    operator delete(record);
  }
}

char* PersistentStringTable::ReadStored(CorePlayer* player, const char* key) {
  if (!player || !key) return nullptr;
  EI_Text movie = KeyText(key);
  uint32_t size = 0;
  if (player->host().ReadPersistentBlock(&movie, &size, nullptr) != 1 || size == 0) return nullptr;
  uint32_t limit = 0;
  if (player->GetMaxPersistentStorage(&movie, &limit) != 1) return nullptr;
  if (static_cast<int32_t>(limit) != kNoLimit && limit < size) return nullptr;
  if (size > kMaxText) return nullptr;
  // One more byte keeps the text terminated whatever the host stored.
  auto* block = new (std::nothrow) char[size + 1];
  if (!block) return nullptr;
  uint32_t read = size;
  if (player->host().ReadPersistentBlock(&movie, &read, block) != 1 || read > size) {
    delete[] block;
    return nullptr;
  }
  block[read] = '\0';
  return block;
}

void PersistentStringTable::Load(CorePlayer* player) {
  const char* key = player ? player->GetMovieDigest() : nullptr;
  char* block = ReadStored(player, key);
  if (!block) return;
  Set(key, block);
  delete[] block;
}

void PersistentStringTable::Save(CorePlayer* player) {
  if (!map_ || !player) return;
  map_->ForEachEntry(SaveEntry, player, nullptr);
}
