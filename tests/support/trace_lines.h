// The script traces in the port's log text, and the collector's heap
// figures in it.
#ifndef TESTS_SUPPORT_TRACE_LINES_H_
#define TESTS_SUPPORT_TRACE_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace swftest {

// The texts of the log's "TRACE: " lines, in order, without that prefix.
std::vector<std::string> TraceLines(const std::string& log);

// The figure of the last collection's "bytes of the heap free" line (the
// player run with -l 1023 writes one after each collection) before offset
// `at` of the log; -1 when there is none.
long long HeapFreeBefore(const std::string& log, size_t at);

// How many times `part` stands in `text`, not overlapping.
size_t Occurrences(const std::string& text, const std::string& part);

}  // namespace swftest

#endif  // TESTS_SUPPORT_TRACE_LINES_H_
