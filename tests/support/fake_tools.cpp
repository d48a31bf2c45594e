/*
 * Puts shell scripts into a folder at the head of PATH and reads back the files their runs leave
 * there. The constructor makes the folder and changes PATH, and the destructor puts PATH back as
 * it was. A tool's script shares its base path with the files ending in .out, .calls and .stdin:
 * Add writes the first, runs write the others, and Calls and Stdin read them. The object keeps no
 * record of its own, so runs from any child process with this PATH are seen.
 */
#include "tests/support/fake_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/temp_device_root.h"

namespace {

// Single-quoted for sh.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote added
    // and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// The start of a tool's script: one record per run, "arg:<text>" per
// argument, then "--end--".
std::string RecordingScript(const std::string& base) {
  // The braces put the whole record under one append redirection. A run without arguments still
  // leaves its --end-- line.
  return "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done; printf '%s\\n' '--end--'; } >> " +
         Quote(base + ".calls") + "\n";
}

// Writes the script beside and renames it into place, so a run never
// sees half a script.
bool Install(const std::string& base, const std::string& script) {
  const std::string tmp = base + ".tmp";
  // The mode is set before the rename, so the tool's name never leads to a file that cannot be
  // run.
  if (!WriteWholeFile(tmp, script) || chmod(tmp.c_str(), 0755) != 0) return false;
  return rename(tmp.c_str(), base.c_str()) == 0;
}

}  // namespace

FakeTools::FakeTools(const std::string& dir) : dir_(dir) {
  MakeDirs(dir_);
  const char* path = getenv("PATH");
  if (path) {
    had_path_ = true;
    saved_path_ = path;
  }
  // No colon is added when PATH is unset or empty, since an empty entry would mean the current
  // directory.
  std::string next = dir_ + (path && *path ? ":" + saved_path_ : std::string());
  setenv("PATH", next.c_str(), 1);
}

FakeTools::~FakeTools() {
  if (had_path_)
    setenv("PATH", saved_path_.c_str(), 1);
  else
    unsetenv("PATH");
}

bool FakeTools::Add(const std::string& name, const std::string& output, int status, bool keep_stdin) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string base = dir_ + "/" + name;
  // The output goes through a file and cat, so its text needs no shell quoting.
  if (!WriteWholeFile(base + ".out", output)) return false;
  std::string script = RecordingScript(base);
  if (keep_stdin) script += "cat > " + Quote(base + ".stdin") + "\n";
  script += "cat " + Quote(base + ".out") + "\n";
  script += "exit " + std::to_string(status) + "\n";
  return Install(base, script);
}

bool FakeTools::AddEcho(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string base = dir_ + "/" + name;
  std::string script = RecordingScript(base);
  script += "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n";
  script += "if [ \"${CERTFILE+set}\" = set ]; then printf 'CERTFILE=%s\\n' \"$CERTFILE\"; "
            "else printf 'CERTFILE unset\\n'; fi\n";
  return Install(base, script);
}

std::vector<std::vector<std::string>> FakeTools::Calls(const std::string& name) const {
  std::vector<std::vector<std::string>> calls;
  const std::string text = ReadWholeFile(dir_ + "/" + name + ".calls");
  std::vector<std::string> current;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Only the end mark completes a run, so a record still being written is left out. The lines
    // arg:set, arg:two words, --end-- give one run of two arguments.
    if (line == "--end--") {
      calls.push_back(current);
      current.clear();
    } else if (line.compare(0, 4, "arg:") == 0) {
      current.push_back(line.substr(4));
    } else if (!current.empty()) {
      // An argument that held a line break.
      current.back() += "\n" + line;
    }
  }
  return calls;
}

std::string FakeTools::Stdin(const std::string& name) const { return ReadWholeFile(dir_ + "/" + name + ".stdin"); }

void FakeTools::ClearCalls(const std::string& name) const { unlink((dir_ + "/" + name + ".calls").c_str()); }
