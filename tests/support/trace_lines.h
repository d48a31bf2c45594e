// The script traces in the port's log text.
#ifndef TESTS_SUPPORT_TRACE_LINES_H_
#define TESTS_SUPPORT_TRACE_LINES_H_

#include <string>
#include <vector>

namespace swftest {

// The texts of the log's "TRACE: " lines, in order, without that prefix.
std::vector<std::string> TraceLines(const std::string& log);

}  // namespace swftest

#endif  // TESTS_SUPPORT_TRACE_LINES_H_
