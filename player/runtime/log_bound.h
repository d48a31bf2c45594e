// The one door every log line passes on its way out: the lines a movie's
// work writes are charged to that movie's account. The account of a movie
// from a site lets each text through a few times (whatever order texts
// come in) and a few new texts a second, holds the rest back, and tells what it held
// back in one line at most once a second; so no such movie floods the log
// or starves the player with it. Its trace() lines are its own debug
// output: they are not folded, only held to a rate. The device's own files
// (file: URLs, the master among them) keep every line, as before.
//
// The account in force is the running code's: the core puts its current
// security context's account in force (LogChargeScope, script_security.h,
// charges work done for a movie outside its code). The pointer never
// dangles: an account taken away while in force (its owner goes) leaves
// none in force, and nothing restores a saved one. Lines with no account in force (the
// player's own work, stream threads) pass. The sinks call the door: the
// port's logger and the engine's own when no port is installed.
#ifndef PLAYER_RUNTIME_LOG_BOUND_H_
#define PLAYER_RUNTIME_LOG_BOUND_H_

#include <cstddef>
#include <cstdint>

class LogAccount {
 public:
  // Texts remembered as shown: a repeat of one is held back. A fixed
  // table, so an account's memory stays the same however many texts come.
  static constexpr int kRememberedTexts = 32;
  // A remembered text is written this many times, then held back.
  static constexpr uint8_t kTimesShown = 8;
  // New texts: this many at once, then this many a second; warnings and
  // errors have a budget of their own, so debug lines never crowd them out.
  static constexpr uint32_t kNewTextBurst = 50;
  static constexpr uint32_t kNewTextsPerSecond = 10;
  // trace() lines: this many at once, then this many a second.
  static constexpr uint32_t kTraceBurst = 2000;
  static constexpr uint32_t kTracesPerSecond = 500;
  // The summary of what was held back comes at most this often.
  static constexpr uint32_t kSummaryEveryMs = 1000;

  LogAccount() = default;
  ~LogAccount();
  LogAccount(const LogAccount&) = delete;
  LogAccount& operator=(const LogAccount&) = delete;

  // The movie's name in the summary (the owner keeps the text alive).
  void set_name(const char* name) { name_ = name; }
  // Whether the account bounds its lines and traces (a movie from a site);
  // an unbounded one lets everything through.
  void set_bounded(bool on) { bounded_ = on; }
  bool bounded() const { return bounded_; }

  // Whether the line goes out at time now (ms). When a summary is due,
  // *summary gets its text (else ""), a line of its own without its line
  // feed, to be written before the text.
  // chatter: a line below the warnings (information, debugging).
  bool AdmitLine(const char* text, size_t length, uint32_t now, char* summary, size_t summary_size,
                 bool chatter = false);
  bool AdmitTrace(uint32_t now, char* summary, size_t summary_size);
  // The summary of what is held back and untold, whenever asked (at the
  // account's end); false when nothing is.
  bool TakeSummary(char* summary, size_t summary_size);
  uint32_t held_back() const { return held_lines_ + held_traces_; }
  // Out of force, and what is held back told: before the name goes.
  void Close();

 private:
  void Start(uint32_t now);
  void Refill(uint32_t now);
  void MaybeSummary(uint32_t now, char* summary, size_t summary_size);

  const char* name_ = nullptr;
  bool bounded_ = false;
  bool started_ = false;
  uint8_t next_slot_ = 0;
  uint8_t used_slots_ = 0;
  uint32_t texts_[kRememberedTexts] = {};
  uint8_t times_shown_[kRememberedTexts] = {};
  uint32_t text_tokens_ = 0;
  uint32_t chatter_tokens_ = 0;
  uint32_t chatter_refilled_ = 0;
  uint32_t trace_tokens_ = 0;
  uint32_t text_refilled_ = 0;
  uint32_t trace_refilled_ = 0;
  uint32_t last_summary_ = 0;
  uint32_t held_lines_ = 0;
  uint32_t held_traces_ = 0;
};

// The account lines of this thread are charged to now; null: none.
LogAccount* LogAccountInForce();
void SetLogAccountInForce(LogAccount* account);
// Takes the account away when it is the one in force (its owner goes).
void WithdrawLogAccount(const LogAccount* account);

// The door, for the sinks: whether a formatted line (without its time
// prefix), or a trace() text, goes out; *summary as above.
// level: the line's level bits (port_services.h).
bool AdmitLogLine(uint32_t level, const char* text, size_t length, char* summary, size_t summary_size);
bool AdmitScriptTrace(char* summary, size_t summary_size);

#endif  // PLAYER_RUNTIME_LOG_BOUND_H_
