/*
 * Pulls trace texts, heap figures and match counts out of a finished log by plain string search,
 * keeping no state between calls.
 */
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

long long HeapFreeBefore(const std::string& log, size_t at) {
  static const std::string kTail = " bytes of the heap free\n";
  long long figure = -1;
  for (size_t end = log.find(kTail); end != std::string::npos && end < at; end = log.find(kTail, end + 1)) {
    // Walks back over the digits before the tail; a tail with none leaves the earlier figure
    // standing.
    size_t start = end;
    while (start > 0 && log[start - 1] >= '0' && log[start - 1] <= '9') --start;
    if (start < end) figure = std::stoll(log.substr(start, end - start));
  }
  return figure;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // An empty part would match at the same place forever.
  if (part.empty()) return 0;
  // Stepping by the part's length finds "aa" twice in "aaaa", not three times.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace swftest
