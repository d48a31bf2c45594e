// Runs a program of the build as a child process, the way a person would.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H_
#define TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

// Runs argv[0] with the arguments after it and the test's environment; its
// standard error goes to /dev/null (complaints are not wanted in the test
// log). The exit status, -1 when it could not run or did not exit.
int RunProgram(const std::vector<std::string>& argv);

#endif  // TESTS_SUPPORT_RUN_PROGRAM_H_
