// ZorbeqObject: the player's one link to the media daemon zorbeqd, which
// plays audio streams and playlists in a process of its own. Commands go as
// text lines into the FIFO /tmp/.zorbeq-cmdin ("[serial] text" or bare
// text); the daemon answers on /tmp/.zorbeq-cmdout with lines whose second
// word is the serial answered. Nothing waits for an answer: the main loop's
// Pump reads what arrived, matches it by serial to the deferred actions that
// wait for it and runs the actions that fell due. Those actions carry the
// recovery: a command or ping left unanswered kills and restarts the daemon,
// reopens the pipes and sends the unanswered commands again, never
// restarting more often than ZorbeqRestartMinimumInterval allows.
//
// Process-wide and single-threaded (the main loop's thread). The options
// come from ClientObject::Options(); the clock is SI_GetRawTime().
//
// Safe forms: a text holding CR or LF is never written (a movie could forge
// command lines and serials), a line is written whole or not at all (never
// more than the pipe's atomic size, never blocking on a daemon that stopped
// reading), the FIFOs must be FIFOs, and a signal goes to the pid of the
// daemon's pid file only when the live process is named zorbeqd.
#ifndef DORVIK_DEVICE_ZORBEQ_OBJECT_H_
#define DORVIK_DEVICE_ZORBEQ_OBJECT_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// One line the daemon sent, kept until its action runs or the pump's end.
struct ZorbeqResponse {
  char* text;                            // own copy, with its newline
  int serial;                            // the line's second word, 0 when none
  struct ZorbeqDeferredAction* matched;  // the action it answers, or null
  bool queued;
  ZorbeqResponse* next;

  // Unlinks the response from the queue when it is queued.
  static void Remove(ZorbeqResponse* response);
};

// One pending action, named by a four-letter code.
struct ZorbeqDeferredAction {
  char code[5];
  uint32_t created;  // clock at creation
  uint32_t delay;    // ms; due once that much has passed (unsigned)
  int serial;        // the command it watches, 0 when none
  char* command;     // own copy of a command to send again, or null
  ZorbeqResponse* matched;
  ZorbeqDeferredAction* next;

  // A new action at the front of the list; null (and nothing queued) when
  // it cannot be made.
  static ZorbeqDeferredAction* Create(const char* code, uint32_t delay_ms, int serial,
                                      const char* command);
  // Runs one action (matched or due).
  static void Execute(ZorbeqDeferredAction* action);
  // Ready to run now: a held "reih" never is.
  bool Ready(uint32_t now) const;
};

class ZorbeqObject {
 public:
  // main: start_daemon is 1 when no media resource is played (kept, the
  // start of the daemon follows ZorbeqStart). Opens the link when the
  // daemon runs.
  static void GlobalInit(int start_daemon);
  // Says goodbye to a daemon that is linked, closes the activity log and the
  // pipes, and frees every pending action.
  static void GlobalCleanup();
  // The activity log (ZorbeqLog): 0, or -1 when it cannot be opened; null
  // only closes.
  static int SetLogFile(const char* path);

  // Once per main-loop pass: responses, due actions, pings. Never blocks.
  static void Pump();
  // The daemon's response pipe for the main loop's wait, -1 when closed.
  static int Descriptor();

  static int OpenPipes();
  static int ClosePipes();
  // Writes one command; true when written (*serial then holds its serial
  // when serialised).
  static bool Dispatch(const char* text, int* serial, bool serialised);
  // Launches the daemon through the shell and queues the "gpid" look for
  // it; 0, or -1 when the launch failed.
  static int StartZorbeq();
  // True at most once per ZorbeqRestartMinimumInterval seconds.
  static bool OKToRestart();

  // The commands: 1 written, -1 not (see each).
  static int SetSongLoop(int loop);  // 1 at once when loop is the last value sent
  // -1 for a count below 1 or an unwritten header; else 1 when an entry was
  // written, 0 when none.
  static int Playlist(int count, const char* const* urls, const char* const* types);
  static int Play(const char* url, const char* type);  // url null: "play"
  static int PlayNow(const char* url, const char* type);
  static int PlayNext(const char* url, const char* type);
  static int Prev();
  static int Next();
  static int ResetPlaylist();
  static int Stop();
  static int Pause();
  static int Resume();
  static int Quit();     // closes the pipes and marks the link down when written
  static int Restart();  // as Quit, then a new start 1000 ms later; 0
  static int Ping(int timeout_ms);
  // The serial of the text sent as it is, or -1.
  static int GenericRequest(const char* text);

  // True while the link is up.
  static bool IsActive();

  // Sends the signal to pid only when it is a live process named zorbeqd
  // (the machine's own /proc: the daemon is a real process even under a
  // device root); otherwise logs the refusal with `who`. True when sent.
  static bool SignalDaemon(pid_t pid, int signal, const char* who);
  // The daemon's pid when its pid file names a live process, else 0.
  static pid_t RunningPid();

  // For tests: the number the next serialised command gets, the pending
  // actions, and everything back at its start (pipes and log closed,
  // actions and responses freed).
  static int NextSerial();
  static int PendingActions();
  static const ZorbeqDeferredAction* Actions();
  static void ResetForTest();

 private:
  ZorbeqObject() = delete;
  friend struct ZorbeqDeferredAction;
  friend struct ZorbeqResponse;

  static int Command(const char* text, bool check, bool save);
  static int UrlCommand(const char* verb, const char* url, const char* type);
  static int RunDueActions();
  static void DropOrphans();
  static void FreeAction(ZorbeqDeferredAction* action);
  static void FreeResponse(ZorbeqResponse* response);
  static void StartRestart(const ZorbeqDeferredAction* action);
  static void Reopen();
};

#endif  // DORVIK_DEVICE_ZORBEQ_OBJECT_H_
