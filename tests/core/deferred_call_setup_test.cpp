// What code sets up for the player to call later on an object (a watch, a
// LocalConnection's listening and sending) needs the code to reach that
// object: a movie of one site sets none of them up on another site's
// object, and each refusal is logged. The natives are called as the player
// calls them, with the running code's context current.
#include <gtest/gtest.h>

#include <string>

#include "player/core/native_table_dispatchers.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/core/movie_contexts.h"
#include "tests/core/native_call_fixture.h"

namespace {

constexpr char kMaster[] = "http://www.a.com/master.swf";
constexpr char kChild[] = "http://www.b.com/child.swf";

enum { kWatch = 0, kUnwatch = 1 };
enum { kConnect = 0, kSend = 1 };

void Nothing(AsNativeCall*) {}

class DeferredCallSetup : public movietest::NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    Play(8);
    master = MovieContext(player(), kMaster, 8);
    child = MovieContext(player(), kChild, 8);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(child, nullptr);
    player().SetCurrentSecurityContext(master);
    AsObject* object = AsObject::New(&player(), false);
    target = Obj(object);
    object->Release(player().ScriptAllocator());
    AsObject* f = AsObject::New(&player(), true);
    f->SetNativeFunction(&Nothing);
    function = Obj(f);
    f->Release(player().ScriptAllocator());
    player().SetCurrentSecurityContext(nullptr);
    // The refusals are warnings.
    DorvikDebug::SetDisplayMask(kDebugScriptTrace | 0xFFFF);
    Log();
  }
  void TearDown() override {
    player().SetCurrentSecurityContext(nullptr);
    SecurityContext::Release(master);
    SecurityContext::Release(child);
    NativeCallTest::TearDown();
  }
  // The native's answer for code of the context.
  std::string As(SecurityContext* context, AsNativeDispatcher dispatcher, int32_t index,
                 std::vector<AsValue> args) {
    player().SetCurrentSecurityContext(context);
    const std::string answer = Text(Call(dispatcher, index, target, std::move(args)));
    player().SetCurrentSecurityContext(nullptr);
    return answer;
  }
  static std::string Refusal(const std::string& member, const std::string& from) {
    return std::string("Security sandbox: ") + kChild + " may not reach " + member + " of " +
           kMaster + " from " + from + "\n";
  }

  SecurityContext* master = nullptr;
  SecurityContext* child = nullptr;
  AsValue target = AsValue::Undefined();    // an object of the master's
  AsValue function = AsValue::Undefined();  // a callback
};

TEST_F(DeferredCallSetup, AWatchNeedsTheWatchersReach) {
  EXPECT_EQ(As(child, &ObjectProc, kWatch, {Str("secret"), function}), "false");
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, Refusal("secret", "a watch"))) << log;
  EXPECT_EQ(As(master, &ObjectProc, kWatch, {Str("secret"), function}), "true");
  // Nor does the other site take the owner's watch away.
  EXPECT_EQ(As(child, &ObjectProc, kUnwatch, {Str("secret")}), "false");
  EXPECT_EQ(As(master, &ObjectProc, kUnwatch, {Str("secret")}), "true");
}

TEST_F(DeferredCallSetup, ALocalConnectionListensAndSendsOnlyThroughObjectsItsCodeReaches) {
  EXPECT_EQ(As(child, &LocalConnectionProc, kConnect, {Str("_chan")}), "false");
  EXPECT_EQ(As(child, &LocalConnectionProc, kSend, {Str("_chan"), Str("go")}), "false");
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, Refusal("_chan", "a LocalConnection"))) << log;
  EXPECT_TRUE(Contains(log, Refusal("onStatus", "a LocalConnection"))) << log;
  // The owner's code connects it (a player without shared memory answers
  // true, registering nothing).
  EXPECT_EQ(As(master, &LocalConnectionProc, kConnect, {Str("_chan")}), "true");
}

}  // namespace
