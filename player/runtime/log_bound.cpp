#include "player/runtime/log_bound.h"

#include <cstdio>

#include "player/runtime/port_services.h"

namespace {

// Stream threads log too: each thread has its own account in force, and
// only the main thread's code sets one.
thread_local LogAccount* t_log_account_in_force = nullptr;

// FNV-1a over the text: a remembered text is four bytes.
uint32_t LogTextKey(const char* text, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<uint8_t>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

// A longer gap than this counts as this (the bucket is full by then), so
// the products below never overflow.
constexpr uint32_t kLongestRefillGapMs = 600000;

// Tokens earned at `rate` a second since *since, up to `cap` held; *since
// moves by the time the earned tokens took, so fractions are kept.
void EarnTokens(uint32_t now, uint32_t rate, uint32_t cap, uint32_t* tokens, uint32_t* since) {
  uint32_t elapsed = now - *since;
  // A clock that went back earns nothing and starts again from now.
  if (elapsed > 0x80000000u) {
    *since = now;
    return;
  }
  if (elapsed > kLongestRefillGapMs) {
    *tokens = cap;
    *since = now;
    return;
  }
  const uint32_t earned = elapsed * rate / 1000;
  if (earned == 0) return;
  *since += earned * 1000 / rate;
  *tokens = *tokens + earned > cap ? cap : *tokens + earned;
  if (*tokens == cap) *since = now;
}

}  // namespace

LogAccount::~LogAccount() { Close(); }

void LogAccount::Close() {
  WithdrawLogAccount(this);
  char summary[512];
  if (!TakeSummary(summary, sizeof summary)) return;
  // The last word is the player's: no other movie's account holds it back.
  LogAccount* in_force = t_log_account_in_force;
  t_log_account_in_force = nullptr;
  PortLog(kLogWarning, "%s\n", summary);
  t_log_account_in_force = in_force;
}

void LogAccount::Start(uint32_t now) {
  started_ = true;
  text_tokens_ = chatter_tokens_ = kNewTextBurst;
  trace_tokens_ = kTraceBurst;
  text_refilled_ = chatter_refilled_ = trace_refilled_ = last_summary_ = now;
}

void LogAccount::Refill(uint32_t now) {
  if (!started_) Start(now);
  EarnTokens(now, kNewTextsPerSecond, kNewTextBurst, &text_tokens_, &text_refilled_);
  EarnTokens(now, kNewTextsPerSecond, kNewTextBurst, &chatter_tokens_, &chatter_refilled_);
  EarnTokens(now, kTracesPerSecond, kTraceBurst, &trace_tokens_, &trace_refilled_);
}

void LogAccount::MaybeSummary(uint32_t now, char* summary, size_t summary_size) {
  if (summary && summary_size) summary[0] = '\0';
  if (held_back() == 0 || now - last_summary_ < kSummaryEveryMs) return;
  TakeSummary(summary, summary_size);
  last_summary_ = now;
}

bool LogAccount::TakeSummary(char* summary, size_t summary_size) {
  if (held_back() == 0) return false;
  if (summary && summary_size) {
    // The name is a URL, cut to 200 bytes; the sinks escape what it holds.
    snprintf(summary, summary_size,
             "Log: %u lines and %u traces of %.200s held back (repeats, or past %u new lines or %u traces a "
             "second)",
             held_lines_, held_traces_, name_ ? name_ : "(no url)", kNewTextsPerSecond, kTracesPerSecond);
  }
  held_lines_ = 0;
  held_traces_ = 0;
  return true;
}

bool LogAccount::AdmitLine(const char* text, size_t length, uint32_t now, char* summary, size_t summary_size,
                           bool chatter) {
  if (summary && summary_size) summary[0] = '\0';
  if (!bounded_) return true;
  Refill(now);
  MaybeSummary(now, summary, summary_size);
  const uint32_t key = LogTextKey(text ? text : "", text ? length : 0);
  for (int i = 0; i < used_slots_; ++i) {
    if (texts_[i] != key) continue;
    if (times_shown_[i] >= kTimesShown) {
      ++held_lines_;
      return false;
    }
    ++times_shown_[i];
    return true;
  }
  uint32_t* tokens = chatter ? &chatter_tokens_ : &text_tokens_;
  if (*tokens == 0) {
    ++held_lines_;
    return false;
  }
  --*tokens;
  texts_[next_slot_] = key;
  times_shown_[next_slot_] = 1;
  next_slot_ = static_cast<uint8_t>((next_slot_ + 1) % kRememberedTexts);
  if (used_slots_ < kRememberedTexts) ++used_slots_;
  return true;
}

bool LogAccount::AdmitTrace(uint32_t now, char* summary, size_t summary_size) {
  if (summary && summary_size) summary[0] = '\0';
  if (!bounded_) return true;
  Refill(now);
  MaybeSummary(now, summary, summary_size);
  if (trace_tokens_ == 0) {
    ++held_traces_;
    return false;
  }
  --trace_tokens_;
  return true;
}

LogAccount* LogAccountInForce() { return t_log_account_in_force; }
void SetLogAccountInForce(LogAccount* account) { t_log_account_in_force = account; }
void WithdrawLogAccount(const LogAccount* account) {
  if (account && t_log_account_in_force == account) t_log_account_in_force = nullptr;
}

bool AdmitLogLine(uint32_t level, const char* text, size_t length, char* summary, size_t summary_size) {
  if (summary && summary_size) summary[0] = '\0';
  LogAccount* account = t_log_account_in_force;
  const bool chatter = (level & (kLogError | kLogWarning)) == 0;
  return !account || account->AdmitLine(text, length, GetRawTime(), summary, summary_size, chatter);
}

bool AdmitScriptTrace(char* summary, size_t summary_size) {
  if (summary && summary_size) summary[0] = '\0';
  LogAccount* account = t_log_account_in_force;
  return !account || account->AdmitTrace(GetRawTime(), summary, summary_size);
}
