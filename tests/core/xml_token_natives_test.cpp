// The XML token native (table 300) through a movie script: its argument
// rules, the token objects it stores and its answer: 0 for a text read to
// the end, the tokenizer's code for a malformed one.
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
  EXPECT_EQ(Traces(), (Strings{"0", "2", "undefined", "undefined", "undefined"}));
}

TEST_F(XmlTokenNativeTest, StoresOneObjectPerToken) {
  Run(7,
      "var f = ASnative(300, 0); var a = [];"
      "trace(f(\"<a x='1'/>t &lt; u\", a, true));"
      "trace(a[0].type); trace(a[0].value); trace(a[0].empty); trace(a[0].attrs.x);"
      "trace(a[1].type); trace(a[1].value); trace(a[1].empty);"
      "var b = []; trace(f(\"<a><b x=1>\", b, false)); trace(b[0].value); trace(b.length);");
  EXPECT_EQ(Traces(), (Strings{"0", "1", "a", "true", "1", "3", "t < u", "false", "-6", "a", "1"}));
}

}  // namespace
