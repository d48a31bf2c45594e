/*
 * Runs a program in a child process and streams what it prints. Open assembles the arguments and
 * calls Start, which forks, waits until the exec is known to have worked and leaves the pipe and
 * the child's pid in the object. Step does all the moving after that: it reads the pipe into a
 * growing store and, once the pipe has ended, sends headers, pieces and the close. The tool
 * variant splits its URL into arguments in the constructor, before Open. The destructor ends and
 * reaps a child that is left.
 */
#include "dorvik/net/exec_stream_request.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "player/host/entry_records.h"
#include "player/host/system_interface.h"

extern char** environ;

namespace {

// The next field of text at *p: separators before it are skipped, one
// after it is consumed. Empty when the text ran out.
void NextField(const char** p, const char* separators, const char** start, size_t* length) {
  // With separators "|/" the text "|joe|pw/x" gives the field joe and leaves *p at "pw/x"; runs of
  // separators never give an empty field.
  const char* s = *p + strspn(*p, separators);
  const size_t n = strcspn(s, separators);
  *start = s;
  *length = n;
  *p = s[n] ? s + n + 1 : s + n;
}

char* CopyField(const char* start, size_t length) {
  auto* out = static_cast<char*>(DV_MALLOC(length + 1));
  if (!out) return nullptr;
  memcpy(out, start, length);
  out[length] = '\0';
  return out;
}

// Decoding comes after the split, so an escaped separator such as %2F stays inside its field. The
// caller frees the result; null means that the copy or the decoding failed.
char* DecodedField(const char* start, size_t length) {
  char* raw = CopyField(start, length);
  char* decoded = raw ? UrlDecode(raw) : nullptr;
  DV_FREE(raw);
  return decoded;
}

const char* ToolFor(const char* scheme) {
  if (strcmp(scheme, "ipod://") == 0) return "dorvipod";
  if (strcmp(scheme, "mp3://") == 0) return "mp3.x";
  if (strcmp(scheme, "pop3://") == 0) return "dorvpop";
  return nullptr;
}

}  // namespace

void Pop3LogPath(const char* path, char* out, size_t size) {
  const char* p = path ? path : "";
  const char* field;
  size_t length;
  NextField(&p, "|/", &field, &length);
  NextField(&p, "|/", &field, &length);
  snprintf(out, size, "/***|***%s%s", *p ? "/" : "", p);
}

// ---- ExecStreamRequest ----

ExecStreamRequest::ExecStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                                     StreamObject* owner, ClientSettings* settings)
    : StreamRequest(player, url, stream_id, owner, settings),
      pipe_(-1),
      pid_(-1),
      command_(nullptr),
      output_(nullptr),
      outputStart_(0),
      outputLength_(0),
      outputCapacity_(0),
      collected_(0),
      maxOutput_(kMaxOutput),
      waitForEnd_(true),
      ended_(false),
      headersSent_(false) {}

ExecStreamRequest::~ExecStreamRequest() {
  DV_FREE(output_);
  DV_FREE(command_);
  if (pipe_ >= 0) close(pipe_);
  if (pid_ > 0) {
    int status = 0;
    // WNOHANG gives 0 only while the child still runs. One that has ended is reaped by this same
    // call, so no signal goes to a pid that may have been reused.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      // Waiting for a program that may never end would stop the loop.
      kill(-pid_, SIGKILL);
      // The group kill reaches what the program itself started; this one covers a child whose
      // setpgid failed.
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

// True means that the program was executed, not merely forked. argv must end with a null pointer,
// and extra_env has the form NAME=value.
bool ExecStreamRequest::Start(char* const* argv, const char* extra_env) {
  // The environment is built before the fork: the child only execs.
  char** env = nullptr;
  if (extra_env) {
    size_t count = 0;
    while (environ && environ[count]) ++count;
    env = static_cast<char**>(DV_MALLOC((count + 2) * sizeof(char*)));
    if (!env) {
      errno = ENOMEM;
      return false;
    }
    // The compared length includes the '=', so "CERTFILE=x" replaces an inherited CERTFILE but
    // leaves CERTFILE2 alone.
    const char* name_end = strchr(extra_env, '=');
    const size_t name_length = name_end ? static_cast<size_t>(name_end - extra_env) + 1 : 0;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
      if (strncmp(environ[i], extra_env, name_length) != 0) env[n++] = environ[i];
    // Only the table is allocated; the strings stay with environ and the caller. After the fork
    // the child has its own copy, so the parent can free the table.
    env[n++] = const_cast<char*>(extra_env);
    env[n] = nullptr;
  }
  int out[2];
  int report[2];  // the child's exec failure, if any
  if (pipe2(out, O_CLOEXEC) != 0) {
    DV_FREE(env);
    return false;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(out[0]);
    close(out[1]);
    DV_FREE(env);
    errno = saved;
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets kill(-pid_) reach the program and its children without touching the
    // player's group.
    setpgid(0, 0);
    dup2(out[1], 1);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    if (env) {
      execvpe(argv[0], argv, env);
    } else {
      execvp(argv[0], argv);
    }
    const int failure = errno;
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  const int fork_error = errno;
  // The parent has to drop its write ends. Otherwise the read of the report pipe would never see
  // its end, nor would Step see the end of the output.
  close(out[1]);
  close(report[1]);
  DV_FREE(env);
  if (pid < 0) {
    close(out[0]);
    close(report[0]);
    errno = fork_error;
    return false;
  }
  // The report pipe closes at the exec; bytes on it mean the exec failed.
  int failure = 0;
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    close(out[0]);
    // pid_ is not set yet, so the destructor would not know of this child; it is reaped here.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = failure;
    return false;
  }
  // Only the read end stops blocking. The program's writes still block, so a fast program waits
  // while the pipe is full.
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  pipe_ = out[0];
  pid_ = pid;
  return true;
}

// The shell is what gets executed, so a command that does not exist still opens with 1; its output
// then simply ends.
int ExecStreamRequest::Open() {
  command_ = JoinDecodedHostPath(url_.host, url_.path);
  if (!command_) return 0;
  char shell[] = "/bin/sh";
  char flag[] = "-c";
  char* argv[] = {shell, flag, command_, nullptr};
  if (!Start(argv, nullptr)) {
    DorvikDebug::PrintLevel(kDebugError, "ExecStreamRequest::Open() can't open pipe to '%s' (errno=%d)\n",
                            url_.path, errno);
    return 0;
  }
  if (ClientObject::Options().netOpenDebug > 0)
    DorvikDebug::Print("ExecStreamRequest::Open(%s) pipe file handle %d\n", command_, pipe_);
  return 1;
}

void ExecStreamRequest::Load(EI_URLStreamBuffer* descriptor) {
  DorvikDebug::Print("ExecStreamRequest::Load(%d)\n", streamId_);
  KeepDescriptor(descriptor);
  buffer_ = descriptor;
}

// Each call makes at most one read and then, when the output has ended, sends as much as the
// engine has room for. outputStart_ remembers where the next call goes on.
void ExecStreamRequest::Step() {
  if (pipe_ >= 0) {
    pollfd p = {pipe_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      // With a capacity of 32768 and 20000 bytes held, 12768 are free, too few for a full read, so
      // the store grows to 65536. If it cannot grow, the old store is kept and a later step tries
      // again.
      if (outputCapacity_ - outputLength_ < kReadSize) {
        // Bytes already passed on go first; else the store doubles.
        if (outputStart_ > 0) {
          memmove(output_, output_ + outputStart_, outputLength_ - outputStart_);
          outputLength_ -= outputStart_;
          outputStart_ = 0;
        }
        if (outputCapacity_ - outputLength_ < kReadSize) {
          size_t want = outputCapacity_ ? outputCapacity_ * 2 : 2 * kReadSize;
          while (want - outputLength_ < kReadSize) want *= 2;
          auto* grown = static_cast<char*>(DV_REALLOC(output_, want));
          if (grown) {
            output_ = grown;
            outputCapacity_ = want;
          }
        }
      }
      if (outputCapacity_ - outputLength_ >= kReadSize) {
        // One byte past the cap is enough to know it is passed.
        const size_t allowed = maxOutput_ + 1 - collected_;
        const ssize_t got = read(pipe_, output_ + outputLength_, allowed < kReadSize ? allowed : kReadSize);
        if (got > 0) {
          outputLength_ += static_cast<size_t>(got);
          collected_ += static_cast<size_t>(got);
          if (collected_ > maxOutput_) {
            DropOutput();
            return;
          }
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          ended_ = true;
          close(pipe_);
          pipe_ = -1;
        }
      }
    }
  }
  if (done_ || (waitForEnd_ && !ended_)) return;
  if (!headersSent_) {
    // Set before the list is built, so headers are tried once; without memory for them the data
    // follows alone.
    headersSent_ = true;
    char length[24];
    snprintf(length, sizeof length, "%ld", static_cast<long>(outputLength_ - outputStart_));
    StreamHeaderList* list = NewStreamHeaderList();
    if (list && AppendStreamHeader(list, "Content-Length", length)) buffer_ = SendHeaders(list);
    FreeStreamHeaderList(list);
    if (done_) return;
  }
  // With nothing to pass on no buffer is needed to end.
  while (outputStart_ < outputLength_) {
    // An output of 40000 bytes goes through buffers of 16384 as 16384, 16384 and 7232. Without
    // room the loop stops, and a later Load and Step continue it.
    if (done_ || !HasRoom(buffer_)) return;
    const size_t left = outputLength_ - outputStart_;
    const size_t piece = left < buffer_->capacity ? left : buffer_->capacity;
    memcpy(buffer_->buffer, output_ + outputStart_, piece);
    outputStart_ += piece;
    buffer_ = SendData(buffer_, static_cast<uint32_t>(piece));
    if (!buffer_) DorvikDebug::Print("ExecStreamRequest::Step(%d) got NULL m_bufferInfo\n", streamId_);
  }
  if (done_) return;
  // The program's exit status plays no part in this close.
  SendClose(1, 200);
  done_ = true;
}

void ExecStreamRequest::DropOutput() {
  DorvikDebug::PrintLevel(kDebugError, "ExecStreamRequest::Step(%d) - output of %s exceeds %lu bytes, dropping it\n",
                          streamId_, url_.protocol, static_cast<unsigned long>(maxOutput_));
  // The program is ended here; the destructor reaps it.
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
  }
  close(pipe_);
  pipe_ = -1;
  DV_FREE(output_);
  output_ = nullptr;
  outputStart_ = outputLength_ = outputCapacity_ = 0;
  // A request that was already cancelled gets no close.
  if (done_) return;
  done_ = true;
  SendClose(0, 0);
}

// ---- iPodStreamRequest ----

iPodStreamRequest::iPodStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                                     StreamObject* owner, ClientSettings* settings)
    : ExecStreamRequest(player, url, stream_id, owner, settings),
      scheme_(nullptr),
      target_(nullptr),
      tool_(nullptr),
      user_(nullptr),
      password_(nullptr),
      options_(),
      optionCount_(0) {
  maxOutput_ = kMaxToolOutput;
  if (!valid_) return;
  scheme_ = CopyStreamText(url_.protocol);
  if (!scheme_) {
    valid_ = false;
    return;
  }
  tool_ = ToolFor(scheme_);
  if (!tool_) {
    DorvikDebug::PrintLevel(kDebugWarning, "iPodStreamRequest::iPodStreamRequest() unknown schema %s\n", scheme_);
    return;
  }
  // The ipod and mp3 tools get the whole URL as their single argument; user name, password and
  // options stay unset.
  if (strcmp(scheme_, "pop3://") != 0) {
    target_ = JoinURLPath(url_.protocol, url_.host, url_.path);
    if (!target_) valid_ = false;
    return;
  }
  char server[1100];
  char document[1024];
  if (*url_.host) {
    snprintf(server, sizeof server, "%.1023s", url_.host);
    // The host is cut at 1023 characters, so ":65534" and the terminator still fit in server.
    // Other port values are left off.
    if (url_.port >= 1 && url_.port <= 65534) {
      const size_t n = strlen(server);
      snprintf(server + n, sizeof server - n, ":%d", url_.port);
    }
    snprintf(document, sizeof document, "%s", url_.path);
  } else {
    // Without a host the path's first component is the server: "mailhost/joe|pw/ssl" gives
    // mailhost and the document "joe|pw/ssl".
    const char* slash = strchr(url_.path, '/');
    const size_t n = slash ? static_cast<size_t>(slash - url_.path) : strlen(url_.path);
    snprintf(server, sizeof server, "%.*s", static_cast<int>(n < 1023 ? n : 1023), url_.path);
    snprintf(document, sizeof document, "%s", slash ? slash + 1 : "");
  }
  if (ClientObject::Options().netOpenDebug > 0) {
    char shown[1100];
    Pop3LogPath(document, shown, sizeof shown);
    DorvikDebug::Print("iPodStreamRequest() splitting up server=%s port=%d doc=%s\n", url_.host, url_.port, shown);
  }
  const char* p = document;
  const char* field;
  size_t length;
  // These separators have to match those in Pop3LogPath, or the log would show part of the user
  // name or password.
  NextField(&p, "|/", &field, &length);
  char* user = length ? DecodedField(field, length) : nullptr;
  NextField(&p, "|/", &field, &length);
  char* password = length ? DecodedField(field, length) : nullptr;
  // An empty field and a failed decoding end alike: with tool_ cleared, Open returns 0.
  if (!user || !password) {
    DV_FREE(user);
    DV_FREE(password);
    DorvikDebug::PrintLevel(kDebugWarning, "ipodStreamRequest::iPodStreamRequest() missing username/password for %s\n",
                            scheme_);
    tool_ = nullptr;
    return;
  }
  user_ = user;
  password_ = password;
  target_ = CopyStreamText(server);
  if (!target_) valid_ = false;
  // Options are split at "/" alone, so a "|" stays part of its option. "ssl//top/" gives ssl and
  // top.
  for (;;) {
    NextField(&p, "/", &field, &length);
    if (!length) break;
    if (optionCount_ == kMaxOptions) {
      DorvikDebug::PrintLevel(kDebugWarning,
                              "iPodStreamRequest::iPodStreamRequest() - discarding excessive options (max=%d)\n",
                              kMaxOptions);
      break;
    }
    char* option = DecodedField(field, length);
    if (!option) {
      valid_ = false;
      break;
    }
    options_[optionCount_++] = option;
  }
}

iPodStreamRequest::~iPodStreamRequest() {
  DV_FREE(scheme_);
  DV_FREE(target_);
  for (int i = 0; i < optionCount_; ++i) DV_FREE(options_[i]);
  DV_FREE(user_);
  DV_FREE(password_);
}

// first is the decoded target, and the other texts were decoded in the constructor, so a hyphen
// written as %2D is found too.
bool iPodStreamRequest::OptionLike(const char* first) const {
  // Texts from the URL are the tool's arguments, never options of their
  // own: none may begin with '-', nor an option name after its "--".
  bool option_like = first[0] == '-' || (user_ && user_[0] == '-') || (password_ && password_[0] == '-');
  for (int i = 0; i < optionCount_; ++i) option_like = option_like || options_[i][0] == '-';
  if (option_like)
    DorvikDebug::PrintLevel(kDebugError, "iPodStreamRequest::Open() refused - an argument for %s begins with '-'\n",
                            tool_);
  return option_like;
}

int iPodStreamRequest::Open() {
  if (!tool_ || !target_) return 0;
  // The tool, the target, user name and password, the options: 36 at most.
  char* argv[4 + kMaxOptions + 1] = {};
  // Kept apart from argv because argv also holds tool_, user_ and password_, which must outlive
  // this call; only the prefixed copies are freed at the end.
  char* prefixed[kMaxOptions] = {};
  char* first = UrlDecode(target_);
  if (first && OptionLike(first)) {
    DV_FREE(first);
    return 0;
  }
  char* certificates = nullptr;
  bool ok = first != nullptr;
  int n = 0;
  argv[n++] = const_cast<char*>(tool_);
  argv[n++] = first;
  if (user_) argv[n++] = user_;
  if (password_) argv[n++] = password_;
  for (int i = 0; ok && i < optionCount_; ++i) {
    const size_t length = strlen(options_[i]);
    prefixed[i] = static_cast<char*>(DV_MALLOC(length + 3));
    if (!prefixed[i]) {
      ok = false;
      break;
    }
    memcpy(prefixed[i], "--", 2);
    memcpy(prefixed[i] + 2, options_[i], length + 1);
    argv[n++] = prefixed[i];
  }
  const char* cert_file = ClientObject::Options().certListFile;
  if (ok && cert_file && *cert_file) {
    const size_t length = strlen(cert_file);
    // sizeof counts the terminator, so this is 9 characters, the path and the closing null.
    certificates = static_cast<char*>(DV_MALLOC(length + sizeof "CERTFILE="));
    if (certificates) {
      memcpy(certificates, "CERTFILE=", 9);
      memcpy(certificates + 9, cert_file, length + 1);
    } else {
      ok = false;
    }
  }
  int result = 0;
  if (!ok) {
    DorvikDebug::PrintLevel(kDebugError, "iPodStreamRequest::Open() failed - malloc failed\n");
  } else if (!Start(argv, certificates)) {
    DorvikDebug::PrintLevel(kDebugError, "iPodStreamRequest::Open() can't open pipe to '%s %s' (errno=%d)\n", tool_,
                            first, errno);
  } else {
    if (ClientObject::Options().netOpenDebug > 0)
      DorvikDebug::Print("iPodStreamRequest::Open(%s) pipe file handle %d\n", tool_, pipe_);
    result = 1;
  }
  // Start returns only after the child has executed the program or failed, and the child works on
  // its own copy, so the arguments can go while the program runs.
  DV_FREE(first);
  DV_FREE(certificates);
  for (int i = 0; i < optionCount_; ++i) DV_FREE(prefixed[i]);
  return result;
}
