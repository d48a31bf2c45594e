#include "tests/support/trace_lines.h"

#include <sstream>

namespace swftest {

std::vector<std::string> TraceLines(const std::string& log) {
  static const std::string kPrefix = "TRACE: ";
  std::vector<std::string> out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, kPrefix.size(), kPrefix) == 0) out.push_back(line.substr(kPrefix.size()));
  }
  return out;
}

}  // namespace swftest
