// The SWF writer's misuse report outside a test: a line on standard error
// (the fuzz targets and the seed generator only use what it can write).
#include <cstdio>
#include <string>

#include "tests/support/swf_bytes.h"

namespace swftest {

void ReportBuilderError(const std::string& what) { std::fprintf(stderr, "swf builder: %s\n", what.c_str()); }

}  // namespace swftest
