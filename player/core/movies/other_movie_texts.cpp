/*
 * Keeps the persistent texts of up to kSlots movies in memory, in front of the host's store. Get
 * and Set look a slot up by its key and take a free one on a miss; Get fills the new slot from the
 * store, while Set checks the size and replaces the text. Set only marks the slot changed, so
 * nothing reaches the store until Save runs. Clear drops the texts without saving them.
 */
#include "player/core/movies/other_movie_texts.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/host_records.h"
#include "player/runtime/md5.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

namespace {

constexpr char kKeyPrefix[] = "url-";
// The host's word for a store without a limit.
constexpr int32_t kStoreWithoutLimit = -2;

EI_Text KeyOfText(const char* key) {
  return EI_Text{key, kTextCodePage, static_cast<uint32_t>(std::strlen(key))};
}

}  // namespace

// The output is always 37 bytes: the prefix, then 32 digits and the NUL from offset 4.
void OtherMovieTexts::KeyOf(const char* url, char* out) {
  static_assert(sizeof kKeyPrefix - 1 + kMD5TextSize == kKeySize, "prefix, digits and NUL");
  std::memcpy(out, kKeyPrefix, sizeof kKeyPrefix - 1);
  uint8_t digest[kMD5DigestSize];
  MD5Digest(url, std::strlen(url), digest);
  MD5DigestText(digest, out + sizeof kKeyPrefix - 1);
}

OtherMovieTexts::Slot* OtherMovieTexts::Find(const char* key) {
  for (Slot& slot : slots_) {
    if (slot.used && std::strcmp(slot.key, key) == 0) return &slot;
  }
  return nullptr;
}

// Does not look for the key itself, so callers try Find first; otherwise one key could hold two
// slots.
OtherMovieTexts::Slot* OtherMovieTexts::Take(const char* key) {
  for (Slot& slot : slots_) {
    if (slot.used) continue;
    // Copies the full kKeySize bytes, so key must point at a buffer of that size.
    std::memcpy(slot.key, key, kKeySize);
    slot.key[kKeySize - 1] = '\0';
    slot.text = nullptr;
    slot.writer = nullptr;
    slot.changed = false;
    slot.used = true;
    return &slot;
  }
  return nullptr;
}

const char* OtherMovieTexts::Get(CorePlayer* player, const char* key, const char* url) {
  Slot* slot = Find(key);
  if (!slot) {
    slot = Take(key);
    if (!slot) {
      PortLog(kLogWarning, "Persistent text of %s not read: %d other movies keep theirs already\n", url,
              kSlots);
      return nullptr;
    }
    // The slot stays taken even when the store has nothing, so later calls for this key do not ask
    // again.
    slot->text = PersistentStringTable::ReadStored(player, key);
  }
  return slot->text && *slot->text ? slot->text : nullptr;
}

bool OtherMovieTexts::Set(CorePlayer* player, const char* key, const char* url, const char* text,
                          SecurityContext* writer) {
  const size_t length = text ? std::strlen(text) : 0;
  // Nothing the host would not keep is held here.
  EI_Text store = KeyOfText(key);
  uint32_t limit = 0;
  uint32_t most = kMaxText;
  if (player->GetMaxPersistentStorage(&store, &limit) == 1 &&
      static_cast<int32_t>(limit) != kStoreWithoutLimit && limit < most) {
    most = limit;
  }
  // The NUL counts: with kMaxText as the limit, 65535 characters fit and 65536 do not.
  if (length + 1 > most) {
    PortLog(kLogWarning, "Persistent text of %s not kept: %lu bytes, over the store's %lu\n", url,
            static_cast<unsigned long>(length + 1), static_cast<unsigned long>(most));
    return false;
  }
  Slot* slot = Find(key);
  if (!slot) slot = Take(key);
  if (!slot) {
    PortLog(kLogWarning, "Persistent text of %s not kept: %d other movies keep theirs already\n", url,
            kSlots);
    return false;
  }
  // The copy is made before the old text is freed: a failed allocation leaves the old one in
  // place, and text may be the very pointer that Get returned.
  char* copy = nullptr;
  if (length > 0) {
    copy = new (std::nothrow) char[length + 1];
    if (!copy) return false;
    std::memcpy(copy, text, length + 1);
  }
  delete[] slot->text;
  slot->text = copy;
  if (writer != slot->writer) {
    if (writer) writer->AddRef();
    SecurityContext::Release(slot->writer);
    slot->writer = writer;
  }
  slot->changed = true;
  return true;
}

void OtherMovieTexts::Save(CorePlayer* player) {
  for (Slot& slot : slots_) {
    if (!slot.used || !slot.changed) continue;
    slot.changed = false;
    // The store counts the text for the site of the code that set it.
    SecurityContextScope as_writer(player);
    as_writer.Enter(slot.writer);
    EI_Text store = KeyOfText(slot.key);
    if (!slot.text) {
      player->SetPersistentData(&store, nullptr, nullptr, 0, 0);
      continue;
    }
    player->SetPersistentData(&store, nullptr, slot.text, static_cast<uint32_t>(std::strlen(slot.text) + 1),
                              0);
  }
}

void OtherMovieTexts::Clear() {
  for (Slot& slot : slots_) {
    delete[] slot.text;
    SecurityContext::Release(slot.writer);
    // The reset to null pointers lets Clear run again, as it does from the destructor, without
    // freeing twice.
    slot = Slot{};
  }
}
