// The DataRequest class (table 402) through the class library of a real
// player: what the constructor keeps, that a request lets its arguments go
// (a second request has nothing to send), and that the methods act only on
// DataRequest objects.
#include <gtest/gtest.h>

#include <string>

#include "player/core/net/request_data.h"
#include "player/script/as_object.h"
#include "tests/core/queued_request_fixture.h"

namespace {

using movietest::Strings;

class DataRequestTest : public movietest::QueuedRequestTest {
 protected:
  AsObject* Object(const char* name) {
    const AsValue* v = level0().script_object.GetPropertyValue(name);
    return v ? v->GetObject() : nullptr;
  }
  // The arguments the object keeps, as texts; "<none>" without a list.
  Strings Kept(const char* name) {
    AsObject* object = Object(name);
    const ValueList* list =
        object && object->extra() ? reinterpret_cast<const ValueList*>(object->extra()->native_data)
                                  : nullptr;
    if (!list) return Strings{"<none>"};
    Strings out;
    for (int32_t i = 0; i < list->count; ++i) {
      char* text = list->values[i] ? player().ValueToString(list->values[i]) : nullptr;
      out.push_back(text ? text : "<hole>");
      if (text) player().ScriptAllocator()->Free(text);
    }
    return out;
  }
};

TEST_F(DataRequestTest, TheConstructorKeepsCopiesOfItsArguments) {
  Run(7,
      "var s = \"weather\"; var r = new DataRequest(s, 12, true);"
      "s = \"changed\"; var e = new DataRequest(); var f = DataRequest; var g = f(1);");
  ASSERT_NE(Object("r"), nullptr);
  EXPECT_EQ(Object("r")->kind(), AsObject::kKindDataRequest);
  EXPECT_EQ(Kept("r"), (Strings{"weather", "12", "true"}));
  EXPECT_EQ(Object("e")->kind(), AsObject::kKindDataRequest);
  EXPECT_EQ(Kept("e"), Strings{"<none>"});
  EXPECT_EQ(Object("g"), nullptr) << "without new nothing is made";
}

TEST_F(DataRequestTest, ARequestLetsItsArgumentsGo) {
  Run(7,
      "var r = new DataRequest(\"a\", 2); r.onLoad = function (ok) { trace(ok); };"
      "r.request(); r.request(); r.cancel();"
      "var e = new DataRequest(); e.onLoad = r.onLoad; e.request(); e.cancel();");
  EXPECT_EQ(Kept("r"), Strings{"<none>"});
  // A player without a host takes no request: the first fails at once, the
  // second and the one without arguments send nothing and report nothing.
  EXPECT_EQ(Traces(), Strings{"false"});
}

TEST_F(DataRequestTest, MethodsNeedADataRequest) {
  Run(7,
      "var r = new DataRequest(\"keep\"); var o = {}; o.request = r.request;"
      "o.request(); trace(typeof o.request());");
  EXPECT_EQ(Kept("r"), Strings{"keep"});
  EXPECT_EQ(Traces(), Strings{"undefined"});
}

TEST_F(DataRequestTest, AnUnusedRequestFreesItsArgumentsWithItsObject) {
  // The sanitizer build shows a list that outlives its object.
  Run(7, "var r = new DataRequest(\"a\", [1, 2], {x: 3}); delete r;");
  EXPECT_EQ(Object("r"), nullptr);
}

}  // namespace
