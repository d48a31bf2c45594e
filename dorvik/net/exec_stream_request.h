// ExecStreamRequest and iPodStreamRequest: streams of a program's standard
// output. exec:// URLs name a shell command; ipod://, mp3:// and pop3://
// run one of the device's media and mail tools directly, every argument
// one argv entry that no shell interprets and none that begins with '-'.
// Both run programs, so only the master or an instance with the command
// privilege gets here.
//
// The output is collected until the program closes it; then one header
// with its length, the bytes in buffer-sized pieces and a close with 200.
// Output past the cap ends the program and closes the stream as failed.
// The pipe is only read when poll says it can be, at most 16 KB a step, so
// a slow program never holds up the loop. A program still running when its
// request goes is killed (with its process group) before it is waited for.
#ifndef DORVIK_NET_EXEC_STREAM_REQUEST_H_
#define DORVIK_NET_EXEC_STREAM_REQUEST_H_

#include <sys/types.h>

#include "dorvik/process/backtick.h"
#include "dorvik/net/stream_request.h"

class ExecStreamRequest : public StreamRequest {
 public:
  static constexpr size_t kReadSize = 16384;
  // A command printing more than a backtick may is ended and its stream
  // closed as failed; the tools, which may stream media, get more room.
  static constexpr size_t kMaxOutput = kBacktickMaxOutput;
  static constexpr size_t kMaxToolOutput = 32 * 1024 * 1024;

  ExecStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                    StreamObject* owner, ClientSettings* settings);
  ~ExecStreamRequest() override;

  int Open() override;
  void Load(EI_URLStreamBuffer* descriptor) override;
  void Cancel() override { done_ = true; }
  void Step() override;

  int pipeFd() const { return pipe_; }
  pid_t pid() const { return pid_; }
  const char* command() const { return command_; }

 protected:
  // Starts argv[0] (found on PATH) with its output on the pipe and the
  // extra environment entry (or none); false with errno set.
  bool Start(char* const* argv, const char* extra_env);
  // Past the cap: ends the program, frees the output, closes as failed.
  void DropOutput();

  int pipe_;
  pid_t pid_;
  char* command_;
  char* output_;
  size_t outputStart_;  // bytes already passed on
  size_t outputLength_;
  size_t outputCapacity_;
  size_t collected_;  // bytes read from the program so far
  size_t maxOutput_;
  bool waitForEnd_;
  bool ended_;
  bool headersSent_;
};

class iPodStreamRequest : public ExecStreamRequest {
 public:
  static constexpr int kMaxOptions = 32;

  iPodStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                    StreamObject* owner, ClientSettings* settings);
  ~iPodStreamRequest() override;

  int Open() override;

  const char* tool() const { return tool_; }
  const char* target() const { return target_; }
  int optionCount() const { return optionCount_; }

 private:
  // Whether the decoded target, the user name, the password or an option
  // name begins with '-' (logged; the value is not shown).
  bool OptionLike(const char* first) const;

  char* scheme_;
  char* target_;
  const char* tool_;
  char* user_;
  char* password_;
  char* options_[kMaxOptions];
  int optionCount_;
};

// A pop3 path for the log: the user name and password (the first two
// fields, separated by "|" or "/") shown as "***".
void Pop3LogPath(const char* path, char* out, size_t size);

#endif  // DORVIK_NET_EXEC_STREAM_REQUEST_H_
