/*
 * Charges script run time to one account per site, summed over the players whose seats sit at the
 * same ledger. SiteOf finds or makes a seat's entry and binds it to the site's account; Charge
 * then adds time to both. StartFrame takes the seat's finished frame out of the account's running
 * time and either adds it to the carried debt or lets the unused share drain that debt. Accounts
 * chain the entries bound to them, so an entry must be unbound before it is freed.
 */
#include "player/script/script_time_ledger.h"

#include <cstring>
#include <new>

#include "player/script/security_context.h"

// Texts match by content, so different domain objects of one host share an account. Without a text
// the domain's address alone decides.
bool ScriptTimeLedger::AccountIs(const ScriptTimeAccount* account, const char* text, const void* domain) {
  return text ? (account->text && strcmp(account->text, text) == 0) : (!account->text && account->domain == domain);
}

// Stops at zero, since the counter is unsigned: 30 ms less 50 unused leaves 0.
void ScriptTimeLedger::Drain(ScriptTimeAccount* account, uint32_t unused) {
  account->unended_ms -= unused < account->unended_ms ? unused : account->unended_ms;
}

ScriptTimeLedger* ScriptTimeSeat::Ledger() {
  if (!ledger_) {
    ScriptTimeLedger* own = ScriptTimeLedger::Create();
    (own ? own : ScriptTimeLedger::Spare())->Join(this);
    // Set after Join, which calls the seat's Leave and so clears own_; set earlier, the new ledger
    // would not be destroyed with the seat.
    own_ = own != nullptr;
  }
  return ledger_;
}

void ScriptTimeSeat::Leave() {
  ScriptTimeLedger* left = ledger_;
  ScriptTimeLedger::Leave(this);
  if (own_) ScriptTimeLedger::Destroy(left);
  own_ = false;
}

ScriptTimeLedger* ScriptTimeLedger::Create() { return new (std::nothrow) ScriptTimeLedger(); }

void ScriptTimeLedger::Destroy(ScriptTimeLedger* ledger) { delete ledger; }

ScriptTimeLedger* ScriptTimeLedger::Spare() {
  // Never destroyed: a player may leave it while the process ends.
  alignas(ScriptTimeLedger) static unsigned char storage[sizeof(ScriptTimeLedger)];
  static ScriptTimeLedger* spare = new (storage) ScriptTimeLedger();
  return spare;
}

ScriptTimeLedger::ScriptTimeLedger() {}

ScriptTimeLedger::~ScriptTimeLedger() {
  while (seats_head_) Leave(seats_head_);
  Clear();
}

void ScriptTimeLedger::Join(ScriptTimeSeat* seat) {
  if (seat->ledger_ == this) return;
  seat->Leave();
  seat->ledger_ = this;
  seat->next_ = seats_head_;
  seats_head_ = seat;
  ++seats_;
}

void ScriptTimeLedger::Leave(ScriptTimeSeat* seat) {
  ScriptTimeLedger* ledger = seat->ledger_;
  if (!ledger) return;
  while (ScriptTimeSite* s = seat->sites_) {
    seat->sites_ = s->next_;
    ledger->Unbind(s);
    delete s;
  }
  if (seat->spare_.account_) ledger->Unbind(&seat->spare_);
  seat->spare_.waiting_ = 0;
  seat->spare_.over_ = false;
  for (ScriptTimeSeat** link = &ledger->seats_head_; *link; link = &(*link)->next_) {
    if (*link == seat) {
      *link = seat->next_;
      break;
    }
  }
  seat->ledger_ = nullptr;
  seat->next_ = nullptr;
  seat->held_ = nullptr;
  seat->waiting_sites_ = 0;
  // With no player left no code of any site runs: the accounts go.
  if (--ledger->seats_ == 0) ledger->Clear();
}

ScriptTimeAccount* ScriptTimeLedger::AccountOf(const char* text, const void* domain) {
  for (ScriptTimeAccount* a = head_; a; a = a->next) {
    if (AccountIs(a, text, domain)) return a;
  }
  if (count_ >= kMostSites) return nullptr;
  const size_t length = text ? strlen(text) + 1 : 0;
  // Record and text share one block, so one delete frees both; a text of 7 characters adds 8 bytes
  // with its terminator.
  void* block = ::operator new(sizeof(ScriptTimeAccount) + length, std::nothrow);
  if (!block) return nullptr;
  auto* account = new (block) ScriptTimeAccount(head_, text ? nullptr : domain);
  if (text) {
    account->text = reinterpret_cast<char*>(account + 1);
    memcpy(account->text, text, length);
  }
  head_ = account;
  ++count_;
  return account;
}

void ScriptTimeLedger::Bind(ScriptTimeSite* site, ScriptTimeSeat* seat, ScriptTimeAccount* account) {
  site->account_ = account;
  site->seat_ = seat;
  site->frame_ms_ = 0;
  site->waiting_ = 0;
  site->over_ = false;
  site->sibling_ = account->sites;
  account->sites = site;
}

void ScriptTimeLedger::Unbind(ScriptTimeSite* site) {
  ScriptTimeAccount* account = site->account_;
  if (!account) return;
  // running_ms sums the frame times of the bound entries, so this entry's part goes with it.
  account->running_ms -= site->frame_ms_ < account->running_ms ? site->frame_ms_ : account->running_ms;
  for (ScriptTimeSite** link = &account->sites; *link; link = &(*link)->sibling_) {
    if (*link == site) {
      *link = site->sibling_;
      break;
    }
  }
  site->account_ = nullptr;
  site->sibling_ = nullptr;
}

ScriptTimeSite* ScriptTimeLedger::SiteOf(ScriptTimeSeat* seat, SecurityContext* context) {
  // The strict domain's site: scheme and host, without user part or port.
  const SecurityDomain* domain = context ? context->GetDomain(2) : nullptr;
  const char* text = domain ? domain->site : nullptr;
  for (ScriptTimeSite* s = seat->sites_; s; s = s->next_) {
    if (AccountIs(s->account_, text, domain)) return s;
  }
  ScriptTimeAccount* account = AccountOf(text, domain);
  // If this fails, a newly made account stays without entries, and DropIdleAccounts can free it at
  // a later frame start.
  ScriptTimeSite* site = account ? new (std::nothrow) ScriptTimeSite() : nullptr;
  if (!site) {
    // Bound once per stay at the ledger: a second Bind would zero its times and link it into the
    // account's chain twice.
    if (!seat->spare_.account_) Bind(&seat->spare_, seat, &spare_);
    return &seat->spare_;
  }
  Bind(site, seat, account);
  site->next_ = seat->sites_;
  seat->sites_ = site;
  return site;
}

// Each entry is tested against its own seat's held run, and its over_ stands until that seat's
// next frame starts.
bool ScriptTimeLedger::PressesElsewhere(const ScriptTimeAccount* account, const ScriptTimeSite* site) {
  for (const ScriptTimeSite* s = account->sites; s; s = s->sibling_) {
    if (s != site && (s->over_ || s->waiting_ > 0 || s == s->seat_->held_)) return true;
  }
  return false;
}

void ScriptTimeLedger::StartFrame(ScriptTimeSeat* seat, const ScriptTimeSite* held, uint32_t share) {
  seat->held_ = held;
  auto start = [held, share](ScriptTimeSite* s) {
    ScriptTimeAccount* a = s->account_;
    a->running_ms -= s->frame_ms_ < a->running_ms ? s->frame_ms_ : a->running_ms;
    if (s->over_ || s->waiting_ > 0 || s == held) {
      a->unended_ms += s->frame_ms_;
    } else if (!PressesElsewhere(a, s)) {
      // With a share of 10, an entry that ran 4 ms and did not press drains 6, so a debt of 9
      // falls to 3. Had it gone over with 15 ms, the debt would have grown to 24.
      Drain(a, share > s->frame_ms_ ? share - s->frame_ms_ : 0);
    }
    s->frame_ms_ = 0;
    s->over_ = false;
  };
  if (seat->spare_.account_) start(&seat->spare_);
  ScriptTimeSite** link = &seat->sites_;
  while (ScriptTimeSite* s = *link) {
    start(s);
    // The entry may be freed here, so a pointer from SiteOf to a listed entry outlasts a frame
    // start only if the entry waits, is held or its account still owes.
    if (s->waiting_ == 0 && s != held && s->account_->unended_ms == 0) {
      *link = s->next_;
      Unbind(s);
      delete s;
      continue;
    }
    link = &s->next_;
  }
  // Runs after the loop, so an account whose last entry just went with nothing owed is freed in
  // the same call.
  DropIdleAccounts(share);
}

void ScriptTimeLedger::DropIdleAccounts(uint32_t share) {
  // An account no seat holds (its players went) drains as one that kept
  // up, and goes once empty.
  if (!spare_.sites) Drain(&spare_, share);
  ScriptTimeAccount** link = &head_;
  while (ScriptTimeAccount* a = *link) {
    if (!a->sites) {
      Drain(a, share);
      if (a->unended_ms == 0) {
        *link = a->next;
        --count_;
        ::operator delete(a);
        continue;
      }
    }
    link = &a->next;
  }
}

void ScriptTimeLedger::Clear() {
  while (ScriptTimeAccount* a = head_) {
    head_ = a->next;
    ::operator delete(a);
  }
  count_ = 0;
  spare_ = ScriptTimeAccount(nullptr, nullptr);
}
