// The one text old movies keep between runs, per movie: kept in the map by
// the movie's digest, read from the host's persistent block of that digest
// when such a movie starts and written back through the host's
// persistent-data call.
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

// Writes one entry's text under the root movie's key.
void SaveEntry(uintptr_t /*key*/, uintptr_t value, void* player_arg, void* key_arg) {
  auto* player = static_cast<CorePlayer*>(player_arg);
  const char* key = static_cast<const char*>(key_arg);
  auto* record = reinterpret_cast<PersistentStringValue*>(value);
  EI_Text movie = KeyText(key);
  if (!record || !record->text) {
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

}  // namespace

const char* PersistentStringTable::Lookup(const char* key) {
  uintptr_t value = 0;
  if (!map_ || !key || !map_->Find(reinterpret_cast<uintptr_t>(key), &value)) return nullptr;
  auto* record = reinterpret_cast<PersistentStringValue*>(value);
  return record && record->text && *record->text ? record->text : nullptr;
}

void PersistentStringTable::Set(const char* key, const char* text) {
  if (!map_ || !key) return;
  uintptr_t value = 0;
  if (map_->Find(reinterpret_cast<uintptr_t>(key), &value) && value) {
    auto* record = reinterpret_cast<PersistentStringValue*>(value);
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
  if (!map_->Set(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(record))) {
    operator delete(record->text);
    operator delete(record);
  }
}

void PersistentStringTable::Load(CorePlayer* player) {
  const char* key = player ? player->GetMovieDigest() : nullptr;
  if (!key) return;
  EI_Text movie = KeyText(key);
  uint32_t size = 0;
  if (player->host().ReadPersistentBlock(&movie, &size, nullptr) != 1 || size == 0) return;
  uint32_t limit = 0;
  if (player->GetMaxPersistentStorage(&movie, &limit) != 1) return;
  if (static_cast<int32_t>(limit) != kNoLimit && limit < size) return;
  if (size > kMaxText) return;
  // One more byte keeps the text terminated whatever the host stored.
  auto* block = static_cast<char*>(operator new(size + 1, std::nothrow));
  if (!block) return;
  uint32_t read = size;
  if (player->host().ReadPersistentBlock(&movie, &read, block) == 1 && read <= size) {
    block[read] = '\0';
    Set(key, block);
  }
  operator delete(block);
}

void PersistentStringTable::Save(CorePlayer* player) {
  const char* key = player ? player->GetMovieDigest() : nullptr;
  if (!map_ || !key) return;
  map_->ForEachEntry(SaveEntry, player, const_cast<char*>(key));
}
