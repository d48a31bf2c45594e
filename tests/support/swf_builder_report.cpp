/*
 * Records a non-fatal gtest failure, so the calling test keeps running.
 */
#include <gtest/gtest.h>

#include "tests/support/swf_bytes.h"

namespace swftest {

void ReportBuilderError(const std::string& what) { ADD_FAILURE() << "swf builder: " << what; }

}  // namespace swftest
