// The XML token native (table 300) through a movie script: its argument
// rules and its answer for a text the tokenizer reads to the end. (The
// tokenizer itself is not built yet: it reads no token, so the array stays
// empty and the answer is 0.)
#include <gtest/gtest.h>

#include "tests/core/queued_request_fixture.h"

namespace {

using movietest::Strings;

class XmlTokenNativeTest : public movietest::QueuedRequestTest {};

TEST_F(XmlTokenNativeTest, NeedsThreeArgumentsAndAnObjectToFill) {
  Run(7,
      "var f = ASnative(300, 0); var a = [];"
      "trace(f(\"<a x='1'/>text\", a, true)); trace(a.length);"
      "trace(typeof f(\"<a/>\", 1, true));"
      "trace(typeof f(\"<a/>\", a));"
      "trace(typeof f(\"<a/>\", a, false, 4));");
  EXPECT_EQ(Traces(), (Strings{"0", "0", "undefined", "undefined", "undefined"}));
}

}  // namespace
