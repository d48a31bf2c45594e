// What each site holds of one thing the player shares out (its load slots,
// its socket slots, the download folders' bytes and files, the SharedObject
// store), and the one rule that bounds it.
//
// A site is a text its holder names: the scheme and host of a movie's URL,
// without the user part or the port (so a URL's user part makes no new
// site). The sites of the device's own movie are marked own. Another site
// holds at most `share`, and all other sites together at most `others`, so
// that whatever they do the device's movie keeps `total - others` for
// itself; its own sites hold at most `own_share`; everyone together at most
// `total`.
//
// The ledger is header-only so that the engine (loads, sockets) and the
// port (downloads, the store) keep their shares in this one shape. Memory
// allocates its entries: any type with `void* Alloc(size_t)` and
// `void Free(void*)`. An entry that cannot be made leaves its amount in a
// count every site is charged with (and none of it own), so running out of
// memory only makes the ledger stricter.
#ifndef PLAYER_RUNTIME_SITE_LEDGER_H_
#define PLAYER_RUNTIME_SITE_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SiteBounds {
  uint64_t share;      // one other site
  uint64_t own_share;  // a site of the device's own movie
  uint64_t others;     // every other site together
  uint64_t total;      // everyone together

  // What the device's movie keeps of a total when one site may hold share:
  // one share, but never more than half, so that the other sites still
  // have the rest.
  static constexpr uint64_t OwnRoom(uint64_t share, uint64_t total) {
    return share < total / 2 ? share : total / 2;
  }
  // The usual bounds: every site, the device's own too, holds one share;
  // the others leave the device's movie its room.
  static constexpr SiteBounds Shared(uint64_t share, uint64_t total) {
    return SiteBounds{share, share, total - OwnRoom(share, total), total};
  }
};

enum class SiteVerdict : uint8_t {
  kRoom,        // the amount fits
  kSiteFull,    // the site would hold more than its share
  kOthersFull,  // the other sites together would hold more than theirs
  kAllFull,     // everyone together would hold more than the total
};

template <class Memory>
class SiteLedger {
 public:
  explicit SiteLedger(Memory* memory, const SiteBounds& bounds = SiteBounds{0, 0, 0, 0})
      : memory_(memory), bounds_(bounds) {}
  ~SiteLedger() { Clear(); }
  SiteLedger(const SiteLedger&) = delete;
  SiteLedger& operator=(const SiteLedger&) = delete;

  void set_bounds(const SiteBounds& bounds) { bounds_ = bounds; }
  const SiteBounds& bounds() const { return bounds_; }

  // Whether the site may take the amount now; own: the asker is the
  // device's own movie (a site once charged as own stays own).
  SiteVerdict Judge(const char* site, bool own, uint64_t amount) const {
    const Entry* entry = Find(site);
    const uint64_t held = (entry ? entry->used : 0) + lost_;
    if (own || (entry && entry->own)) {
      if (Passes(held, amount, bounds_.own_share)) return SiteVerdict::kSiteFull;
    } else {
      if (Passes(held, amount, bounds_.share)) return SiteVerdict::kSiteFull;
      if (Passes(others(), amount, bounds_.others)) return SiteVerdict::kOthersFull;
    }
    if (Passes(all_, amount, bounds_.total)) return SiteVerdict::kAllFull;
    return SiteVerdict::kRoom;
  }

  // Judges, and adds the amount when it fits.
  SiteVerdict Charge(const char* site, bool own, uint64_t amount) {
    const SiteVerdict verdict = Judge(site, own, amount);
    if (verdict == SiteVerdict::kRoom) Add(site, own, amount);
    return verdict;
  }

  // Adds what the site holds whatever the bounds say (a count of what is
  // there already).
  void Add(const char* site, bool own, uint64_t amount) {
    all_ += amount;
    Entry* entry = Make(site);
    if (!entry) {
      lost_ += amount;
      return;
    }
    if (own) MarkOwn(entry);
    entry->used += amount;
    if (entry->own) own_ += amount;
  }

  // Gives back what the site held (never more than it holds).
  void Refund(const char* site, uint64_t amount) {
    Entry* entry = Find(site);
    uint64_t* from = entry ? &entry->used : &lost_;
    const uint64_t back = amount < *from ? amount : *from;
    *from -= back;
    if (entry && entry->own) own_ -= back;
    all_ -= back < all_ ? back : all_;
  }

  // Marks the site as the device's own movie's: what it holds is no longer
  // the other sites'. False without memory for its entry.
  bool SetOwn(const char* site) {
    Entry* entry = Make(site);
    if (entry) MarkOwn(entry);
    return entry != nullptr;
  }
  bool IsOwn(const char* site) const {
    const Entry* entry = Find(site);
    return entry && entry->own;
  }

  // Every count back to nothing for a count made afresh; the sites marked
  // own stay so, other sites that held nothing go.
  void ClearCounts() {
    Entry** link = &head_;
    while (Entry* entry = *link) {
      if (!entry->own && entry->used == 0) {
        *link = entry->next;
        memory_->Free(entry);
        continue;
      }
      entry->used = 0;
      link = &entry->next;
    }
    all_ = own_ = lost_ = 0;
  }

  // Forgets every site.
  void Clear() {
    while (Entry* entry = head_) {
      head_ = entry->next;
      memory_->Free(entry);
    }
    all_ = own_ = lost_ = 0;
  }

  uint64_t SiteUsed(const char* site) const {
    const Entry* entry = Find(site);
    return (entry ? entry->used : 0) + lost_;
  }
  uint64_t own() const { return own_; }
  uint64_t others() const { return all_ - own_; }
  uint64_t all() const { return all_; }

 private:
  struct Entry {
    Entry* next;
    uint64_t used;
    bool own;
    char* site;  // right after the entry, in its block
  };

  // Whether adding amount to held passes the limit (without overflowing).
  static bool Passes(uint64_t held, uint64_t amount, uint64_t limit) {
    return held > limit || amount > limit - held;
  }

  Entry* Find(const char* site) const {
    const char* key = site ? site : "";
    for (Entry* entry = head_; entry; entry = entry->next)
      if (strcmp(entry->site, key) == 0) return entry;
    return nullptr;
  }

  Entry* Make(const char* site) {
    if (Entry* found = Find(site)) return found;
    const char* key = site ? site : "";
    const size_t length = strlen(key);
    void* block = memory_ ? memory_->Alloc(sizeof(Entry) + length + 1) : nullptr;
    if (!block) return nullptr;
    Entry* entry = static_cast<Entry*>(block);
    entry->next = head_;
    entry->used = 0;
    entry->own = false;
    entry->site = reinterpret_cast<char*>(entry + 1);
    memcpy(entry->site, key, length + 1);
    head_ = entry;
    return entry;
  }

  void MarkOwn(Entry* entry) {
    if (entry->own) return;
    entry->own = true;
    own_ += entry->used;
  }

  Memory* memory_;
  SiteBounds bounds_;
  Entry* head_ = nullptr;
  uint64_t all_ = 0;
  uint64_t own_ = 0;
  // What was added without an entry: charged to every site.
  uint64_t lost_ = 0;
};

#endif  // PLAYER_RUNTIME_SITE_LEDGER_H_
