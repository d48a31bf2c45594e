/*
 * Runs a test extension the way a script engine would, through the function table behind its
 * interface pointer, and checks what the kit does to requests, references and engine calls. A
 * method call normally queues a request; the callback into the script comes from a later update,
 * which answers 0 while further updates are wanted and 1 when they are not. The fake engine
 * records calls and can be told to fail chosen entries, and the fake security context counts
 * retains and releases. The fixture builds the extension before a test and drops leftover
 * references after it.
 */
#include "extkit/generic_extensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extkit/ext_status.h"
#include "tests/extkit/failing_new.h"
#include "tests/extkit/fake_engine.h"
#include "tests/extkit/test_extension.h"

namespace {

// An extension as the engine sees it: created by its entry point, initialized
// with a security context and reached only through the interface table.
class ExtensionTest : public testing::Test {
 protected:
  // The order matters: Initialize hands out the interface pointer that Table() reads. ext_ is a
  // plain pointer because the extension goes with its last reference, which sets destroyed_.
  void SetUp() override {
    ext_ = new TestExtension(engine_.engine(), &destroyed_);
    ASSERT_EQ(ext_->Initialize(security_.context(), &iface_), kExtOk);
    ASSERT_NE(iface_, nullptr);
    ASSERT_EQ(Table().Construct(iface_, engine_.engine(), nullptr), kExtOk);
  }
  // destroyed_ is tested first because iface_ points into freed memory once a test has destroyed
  // the extension. Otherwise Release is repeated until it answers 0: a test that leaves 3
  // references takes three calls, giving 2, 1 and 0.
  void TearDown() override {
    while (!destroyed_ && Table().Release(iface_) > 0) {
    }
  }

  const IQVActionScriptExtensionTable& Table() { return *iface_->table; }

  int32_t Call(const char* name, IQVArgumentList* args = nullptr) {
    if (!args) args = engine_.Arguments(callback_, "onDone");
    return Table().CallMethod(iface_, script_object_, &context_, name, args);
  }

  // Returns what the extension wrote to done, 1 for no further updates and 0 while something still
  // waits. The -1 shows up a call that leaves the value unwritten.
  int32_t Update(intptr_t value = 0) {
    int32_t done = -1;
    EXPECT_EQ(Table().Update(iface_, value, &done), kExtOk);
    return done;
  }

  // The status comes first, further results after it. An index past the end gives an empty list,
  // so a missing callback fails the comparison.
  std::vector<double> CallbackNumbers(size_t i) {
    std::vector<double> out;
    if (i >= engine_.callbacks.size()) return out;
    for (const FakeArgument& a : engine_.callbacks[i].arguments) out.push_back(a.number);
    return out;
  }

  FakeEngine engine_;
  FakeSecurityContext security_;
  IQVCallContext context_;
  IQVObject* script_object_ = engine_.NewObject("extension object");
  IQVObject* callback_ = engine_.NewObject("callback");
  bool destroyed_ = false;
  TestExtension* ext_ = nullptr;
  IQVActionScriptExtension* iface_ = nullptr;
};

TEST_F(ExtensionTest, InterfaceIsTheAddressOfAFieldOfTheObject) {
  EXPECT_EQ(iface_, ext_->Interface());
  EXPECT_EQ(GenericExtensions::FromInterface(iface_), ext_);
  const char* object = reinterpret_cast<const char*>(static_cast<GenericExtensions*>(ext_));
  const char* field = reinterpret_cast<const char*>(iface_);
  EXPECT_GT(field, object);
  EXPECT_LT(field, object + sizeof(TestExtension));
  EXPECT_EQ(Table().AddRef, GenericExtensionsAddRef);
  EXPECT_EQ(Table().Update, GenericExtensionsUpdate);
  EXPECT_EQ(ext_->ReferenceCount(), 1);
  EXPECT_EQ(security_.retains, 1);
}

TEST_F(ExtensionTest, ConstructAttachesTheEngineAndPassesTheArguments) {
  FakeEngine engine;  // records from here on
  bool destroyed = false;
  TestExtension* ext = new TestExtension(nullptr, &destroyed);
  IQVActionScriptExtension* iface = nullptr;
  ASSERT_EQ(ext->Initialize(security_.context(), &iface), kExtOk);
  ext->set_args_result = 5;
  IQVArgumentList* args = engine.EmptyArguments();
  EXPECT_EQ(iface->table->Construct(iface, engine.engine(), args), 5);
  EXPECT_EQ(ext->Engine(), engine.engine());
  EXPECT_EQ(engine.attached, std::vector<IQVActionScriptEngine*>{engine.engine()});
  EXPECT_EQ(ext->set_args, args);
  EXPECT_EQ(iface->table->Destruct(iface), kExtOk);
  EXPECT_TRUE(destroyed);
  // The local engine became the recorder when it was created and is about to go, while TearDown
  // still calls into the extension, so recording returns to engine_.
  FakeEngine::current = &engine_;
}

TEST_F(ExtensionTest, QueryInterfaceOffersOnlyTheExtensionInterface) {
  void* out = nullptr;
  // A refused query must not add a reference: the caller gets no pointer to release, and the
  // object would stay alive for good.
  EXPECT_EQ(Table().QueryInterface(iface_, 0x1002018, &out), kExtNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ext_->ReferenceCount(), 1);
  EXPECT_EQ(Table().QueryInterface(iface_, IQV_ACTIONSCRIPT_EXTENSION_ID, nullptr),
            kExtNoInterface);
  EXPECT_EQ(ext_->ReferenceCount(), 1);
  EXPECT_EQ(Table().QueryInterface(iface_, 0x1002019, &out), kExtOk);
  EXPECT_EQ(out, iface_);
  EXPECT_EQ(ext_->ReferenceCount(), 2);
}

TEST_F(ExtensionTest, ToStringCopiesAtMostLengthCharactersAndATerminator) {
  struct Case {
    const char* class_name;  // null: the default
    int32_t length;
    const char* want;
  };
  // The length leaves out the terminator, so a caller's buffer needs length + 1 bytes. Length 16
  // fits "GenericExtension" exactly and writes 17 bytes; length 0 writes just the terminator.
  const Case cases[] = {
      {nullptr, 4, "Gene"},
      {nullptr, 100, "GenericExtension"},
      {nullptr, 16, "GenericExtension"},
      {nullptr, 0, ""},
      {"Sonar", 100, "Sonar"},
      {"Sonar", 3, "Son"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.class_name ? c.class_name : "default") << " "
                                    << c.length);
    bool destroyed = false;
    TestExtension* ext = new TestExtension(engine_.engine(), &destroyed, c.class_name);
    IQVActionScriptExtension* iface = nullptr;
    ASSERT_EQ(ext->Initialize(security_.context(), &iface), kExtOk);
    char buffer[128];
    // The filling makes a write past the terminator visible: for "Sonar" with length 3, buffer[3]
    // is the terminator and buffer[4] must still be x.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(iface->table->ToString(iface, buffer, c.length), kExtOk);
    EXPECT_STREQ(buffer, c.want);
    EXPECT_EQ(buffer[strlen(c.want) + 1], 'x');  // nothing beyond the terminator
    iface->table->Release(iface);
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(ExtensionTest, PermissionsAreBitsOfTheContextsWords) {
  struct Case {
    std::vector<uint32_t> bits;
    int32_t n;
    int32_t want;
  };
  // Permission n is bit (n - 1) % 32 of word (n - 1) / 32, so 33 is bit 0 of the second word and
  // 32 the top bit of the first. Values below 1 have to be denied without that arithmetic: -31
  // would give word -1, and INT32_MIN - 1 would overflow.
  const Case cases[] = {
      {{1}, 33, kExtPermissionDenied},  // the word is not there
      {{0, 1}, 33, kExtOk},
      {{1, 0}, 33, kExtPermissionDenied},
      {{1}, 1, kExtOk},
      {{2}, 1, kExtPermissionDenied},
      {{2}, 2, kExtOk},
      {{0x80000000u}, 32, kExtOk},
      {{}, 1, kExtPermissionDenied},
      {{1}, 0, kExtPermissionDenied},
      {{1}, -31, kExtPermissionDenied},
      {{0xffffffffu}, INT32_MIN, kExtPermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    security_.bits = c.bits;
    EXPECT_EQ(ext_->HasPermission(c.n), c.want);
  }
  security_.bits = {1};
  security_.permissions_result = -1;
  EXPECT_EQ(ext_->HasPermission(1), kExtPermissionDenied);
}

TEST_F(ExtensionTest, DefaultStartCallsBackAndTheRequestIsDeleted) {
  EXPECT_EQ(Call("plain"), kExtOk);
  EXPECT_EQ(engine_.update_requests, std::vector<IQVObject*>{script_object_});
  EXPECT_EQ(ext_->QueuedRequests(), 1);
  EXPECT_EQ(ext_->BoundObject(), script_object_);
  EXPECT_EQ(Update(), 1);
  ASSERT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(engine_.callbacks[0].method, "onDone");
  EXPECT_EQ(CallbackNumbers(0), std::vector<double>{0});
  EXPECT_EQ(ext_->requests_destroyed, 1);
  EXPECT_EQ(ext_->QueuedRequests(), 0);
  EXPECT_EQ(callback_->retained, 0);
}

// The first update starts the listener and calls back, after which it counts as running, so the
// next update passes over it until Finish marks it complete. The answer stays 0 because the
// request never leaves the queue.
TEST_F(ExtensionTest, ListenerStaysQueued) {
  EXPECT_EQ(Call("listen"), kExtOk);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(ext_->QueuedRequests(), 1);
  EXPECT_EQ(ext_->requests_destroyed, 0);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(engine_.callbacks.size(), 1u);  // running until marked complete
  ext_->made[0]->Finish(0);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(engine_.callbacks.size(), 2u);
}

TEST_F(ExtensionTest, FailingStartGivesTheCallbackOnlyItsStatus) {
  EXPECT_EQ(Call("fail5"), kExtOk);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(CallbackNumbers(0), std::vector<double>{-5});
  EXPECT_EQ(ext_->requests_destroyed, 1);
}

// The extension reports -3 without making a request, so the kit queues a plain one of its own to
// carry that status to the script, and CallMethod still answers kExtOk.
TEST_F(ExtensionTest, AFailedCallStillReachesTheCallback) {
  EXPECT_EQ(Call("broken"), kExtOk);
  EXPECT_TRUE(ext_->made.empty());
  EXPECT_EQ(ext_->QueuedRequests(), 1);
  EXPECT_EQ(Update(), 1);
  ASSERT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(engine_.callbacks[0].object, callback_);
  EXPECT_EQ(CallbackNumbers(0), std::vector<double>{-3});
  EXPECT_EQ(callback_->retained, 0);

  // Without a callback to call the request ends quietly.
  IQVArgumentList* one = engine_.EmptyArguments();
  // One argument is too few to name a callback, so the request holds none, but it must still leave
  // the queue.
  one->items.resize(1);
  EXPECT_EQ(Call("broken", one), kExtOk);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(ext_->QueuedRequests(), 0);
}

TEST_F(ExtensionTest, ASecondCallQueuesWithoutAskingForUpdatesAgain) {
  EXPECT_EQ(Call("async"), kExtOk);
  EXPECT_EQ(Call("plain"), kExtOk);
  // Only the call that starts the queue asks for updates; the second joins a queue that is already
  // being served.
  EXPECT_EQ(engine_.Count(28), 1);
  EXPECT_EQ(ext_->QueuedRequests(), 2);
  EXPECT_EQ(Update(), 0);  // the plain one finishes, the asynchronous one runs
  EXPECT_EQ(ext_->QueuedRequests(), 1);
  ext_->made[0]->Finish(0);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(engine_.callbacks.size(), 2u);
}

// A request without updates would never run. When the engine refuses them, the call deletes the
// request again and answers with the engine's code.
TEST_F(ExtensionTest, RefusedUpdatesUndoTheRequest) {
  engine_.result[28] = -9;
  EXPECT_EQ(Call("plain"), -9);
  EXPECT_EQ(ext_->QueuedRequests(), 0);
  EXPECT_EQ(ext_->requests_destroyed, 1);
  EXPECT_EQ(callback_->retained, 0);
}

TEST_F(ExtensionTest, MethodCallsCanBeStoppedOrAnsweredAtOnce) {
  engine_.result[7] = -12;
  EXPECT_EQ(Call("plain"), -12);
  EXPECT_TRUE(ext_->made.empty());
  engine_.result[7] = 0;

  EXPECT_EQ(Call("sync"), 7);
  // The 4 shows that syncUpdates answers with the result of asking for updates. Count(28) is 1
  // afterwards, so neither the stopped call nor sync asked.
  engine_.result[28] = 4;
  EXPECT_EQ(Call("syncUpdates"), 4);
  EXPECT_EQ(engine_.Count(28), 1);
  EXPECT_EQ(Call("nothing"), kExtOk);
  EXPECT_FALSE(ext_->HasQueue());
  EXPECT_EQ(Update(), 1);
}

TEST_F(ExtensionTest, CancelAllDeletesTheQueuedRequestsAtTheNextUpdate) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("plain"), kExtOk);
  EXPECT_EQ(Call("cancelAll"), kExtOk);
  EXPECT_EQ(ext_->QueuedRequests(), 3);  // nothing happens before the update
  EXPECT_EQ(Update(), 1);
  EXPECT_TRUE(engine_.callbacks.empty());
  EXPECT_EQ(ext_->requests_destroyed, 3);
  EXPECT_FALSE(ext_->HasQueue());
  EXPECT_EQ(callback_->retained, 0);
}

TEST_F(ExtensionTest, CancelAllTakesOnlyWhatWasQueuedThen) {
  EXPECT_EQ(Call("plain"), kExtOk);
  EXPECT_EQ(Call("plain"), kExtOk);
  EXPECT_EQ(Call("cancelAll"), kExtOk);
  EXPECT_EQ(Call("plain"), kExtOk);
  // This update deletes the two cancelled requests and leaves the third queued without running it,
  // hence the 0. The next update runs it.
  EXPECT_EQ(Update(), 0);
  EXPECT_TRUE(engine_.callbacks.empty());
  EXPECT_EQ(ext_->requests_destroyed, 2);
  EXPECT_EQ(ext_->QueuedRequests(), 1);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(engine_.callbacks.size(), 1u);
}

TEST_F(ExtensionTest, CancelAllFromACallbackStopsTheWalk) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("plain"), kExtOk);
  engine_.on_callback = [this](IQVObject*) {
    engine_.on_callback = nullptr;
    Call("cancelAll");
  };
  // The first request is in the middle of its callback when the cancel arrives. The update must
  // not go on to the second one, yet all three are deleted by the time it returns.
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(ext_->requests_destroyed, 3);
  EXPECT_FALSE(ext_->HasQueue());
}

// A native listener keeps updates wanted although nothing is queued, and receives the update's
// value. With none left, 43 is not dispatched and the answer turns to 1.
TEST_F(ExtensionTest, NativeListenersAreDispatchedAndKeepUpdatesGoing) {
  ext_->listeners = 1;
  EXPECT_EQ(Update(42), 0);
  EXPECT_EQ(ext_->dispatched, std::vector<intptr_t>{42});
  ext_->listeners = 0;
  EXPECT_EQ(Update(43), 1);
  EXPECT_EQ(ext_->dispatched.size(), 1u);
}

// Destruct drops one reference as Release does but answers with a status: from 2 references it
// gives kExtStillReferenced, from 1 it destroys the object and gives kExtOk.
TEST_F(ExtensionTest, DestructReportsRemainingReferences) {
  EXPECT_EQ(Call("async"), kExtOk);
  EXPECT_EQ(Table().AddRef(iface_), 2);
  EXPECT_EQ(Table().Destruct(iface_), kExtStillReferenced);
  EXPECT_FALSE(destroyed_);
  EXPECT_EQ(security_.releases, 0);
  EXPECT_EQ(Table().Destruct(iface_), kExtOk);
  EXPECT_TRUE(destroyed_);
  // The object let go of everything it held.
  EXPECT_EQ(security_.releases, 1);
  EXPECT_EQ(callback_->retained, 0);
}

// The request has not even started when the last reference goes. It is deleted all the same, and
// entry 29 ends the updates for the script object.
TEST_F(ExtensionTest, DestroyingTheObjectEndsUpdatesAndDeletesRequests) {
  EXPECT_EQ(Call("async"), kExtOk);
  EXPECT_EQ(callback_->retained, 1);
  EXPECT_EQ(Table().Release(iface_), 0);
  EXPECT_TRUE(destroyed_);
  EXPECT_EQ(callback_->retained, 0);
  EXPECT_EQ(engine_.update_ends, std::vector<IQVObject*>{script_object_});
  EXPECT_EQ(security_.releases, 1);
}

TEST_F(ExtensionTest, InitializeNeedsASecurityContext) {
  bool destroyed = false;
  TestExtension* ext = new TestExtension(engine_.engine(), &destroyed);
  IQVActionScriptExtension* iface = nullptr;
  EXPECT_EQ(ext->Initialize(nullptr, &iface), kExtMissing);
  EXPECT_EQ(iface, nullptr);
  EXPECT_EQ(ext->ReferenceCount(), 0);
  {
    // The failed attempt has already retained the context but leaves an object that can be
    // initialized again. The retry retains once more and releases the earlier hold, which makes 3
    // retains and 1 release below.
    FailNthAllocation fail(1);
    EXPECT_EQ(ext->Initialize(security_.context(), &iface), kExtNoMemory);
    EXPECT_TRUE(fail.Failed());
  }
  EXPECT_EQ(iface, nullptr);
  EXPECT_EQ(ext->Initialize(security_.context(), &iface), kExtOk);
  EXPECT_EQ(ext->ReferenceCount(), 1);
  EXPECT_EQ(security_.retains, 3);  // ours, and two for this object
  EXPECT_EQ(security_.releases, 1);  // its first retain, replaced
  iface->table->Release(iface);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(security_.releases, 2);
}

TEST_F(ExtensionTest, OutOfMemoryWhileQueueing) {
  {
    FailNthAllocation fail(1);  // the plain request made for a failed call
    EXPECT_EQ(Call("broken"), kExtNoMemory);
  }
  EXPECT_FALSE(ext_->HasQueue());
  {
    // Whichever step fails, the earlier ones are undone: the request is deleted, its callback
    // object released, and no queue is left behind.
    FailNthAllocation fail(3);  // request, method name, then the queue
    EXPECT_EQ(Call("plain"), kExtNoMemory);
    EXPECT_TRUE(fail.Failed());
  }
  EXPECT_FALSE(ext_->HasQueue());
  EXPECT_EQ(ext_->requests_destroyed, 1);
  EXPECT_EQ(callback_->retained, 0);
}

TEST_F(ExtensionTest, PropertiesOfTheBoundObject) {
  // Each entry gets its own code, so the result shows which one was used: entry 11 gives -111,
  // entry 34 gives -134. The value is still passed along with it.
  for (int entry : {11, 12, 14, 15, 34, 35, 36, 37}) engine_.result[entry] = -100 - entry;
  EXPECT_EQ(Call("nothing"), kExtOk);  // binds the object
  int32_t i = 0;
  double d = 0;
  char text[16];
  engine_.int_value = 12;
  EXPECT_EQ(ext_->PropertyAsInteger("width", &i), -111);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(engine_.last_property, "width");
  engine_.string_value = "hello";
  EXPECT_EQ(ext_->PropertyAsString("title", text, sizeof text), -112);
  EXPECT_STREQ(text, "hello");
  engine_.number_value = 2.5;
  EXPECT_EQ(ext_->PropertyAsNumber("scale", &d), -134);
  EXPECT_EQ(d, 2.5);
  engine_.bool_value = 1;
  EXPECT_EQ(ext_->PropertyAsBool("on", &i), -135);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ext_->SetPropertyToInteger("width", 7), -114);
  EXPECT_EQ(engine_.int_value, 7);
  EXPECT_EQ(ext_->SetPropertyToString("title", "bye"), -115);
  EXPECT_EQ(engine_.string_value, "bye");
  EXPECT_EQ(ext_->SetPropertyToNumber("scale", 0.5), -136);
  EXPECT_EQ(engine_.number_value, 0.5);
  EXPECT_EQ(ext_->SetPropertyToBool("on", 0), -137);
  EXPECT_EQ(engine_.bool_value, 0);
}

TEST_F(ExtensionTest, PropertiesWithoutABoundObject) {
  int32_t i = 0;
  double d = 0;
  char text[4];
  EXPECT_EQ(ext_->PropertyAsInteger("a", &i), kExtNoHandle);
  EXPECT_EQ(ext_->PropertyAsString("a", text, sizeof text), kExtNoHandle);
  EXPECT_EQ(ext_->PropertyAsNumber("a", &d), kExtNoHandle);
  EXPECT_EQ(ext_->PropertyAsBool("a", &i), kExtNoHandle);
  // Capturing starts after the getters, so the expected text covers just the setters. The bool is
  // set twice to see both letters.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ext_->SetPropertyToInteger("w", 3), kExtNoHandle);
  EXPECT_EQ(ext_->SetPropertyToString("t", "x"), kExtNoHandle);
  EXPECT_EQ(ext_->SetPropertyToNumber("s", 1.5), kExtNoHandle);
  EXPECT_EQ(ext_->SetPropertyToBool("b", 1), kExtNoHandle);
  EXPECT_EQ(ext_->SetPropertyToBool("b", 0), kExtNoHandle);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SetPropertyToInteger(w,3) cannot set - no handle\n"
            "SetPropertyToString(t,x) cannot set - no handle\n"
            "SetPropertyToNumber(s,1.500000) cannot set - no handle\n"
            "SetPropertyToBool(b,Y) cannot set - no handle\n"
            "SetPropertyToBool(b,n) cannot set - no handle\n");
  for (int entry : {11, 12, 14, 15, 34, 35, 36, 37}) EXPECT_EQ(engine_.Count(entry), 0);
}

TEST(GenericExtensionsNoEngine, MethodCallsNeedAnEngine) {
  FakeEngine recorder;
  FakeSecurityContext security;
  bool destroyed = false;
  TestExtension* ext = new TestExtension(nullptr, &destroyed);
  IQVActionScriptExtension* iface = nullptr;
  ASSERT_EQ(ext->Initialize(security.context(), &iface), kExtOk);
  IQVObject* object = recorder.NewObject("o");
  // The engine pointer is null and Construct was not called, so the call is refused before it
  // records anything.
  EXPECT_EQ(iface->table->CallMethod(iface, object, nullptr, "plain", recorder.EmptyArguments()),
            kExtNoHandle);
  EXPECT_TRUE(recorder.entries.empty());
  EXPECT_EQ(iface->table->Destruct(iface), kExtOk);
  EXPECT_TRUE(destroyed);
}

// A script's callback may call back into the extension while the kit runs
// it: update it again, queue or cancel calls, destroy it. Three calls are
// queued (callbacks cb0, cb1, cb2) and the first callback re-enters during
// one update. No request is used after it is freed (the sanitizer build
// checks), each callback runs once, and what was left goes with the
// extension.
TEST_F(ExtensionTest, ACallbackThatReentersTheExtensionRunsOnceAndFreesNothingUnderIt) {
  const std::function<void()> update = [this] { Update(); };
  const std::function<void()> cancel = [this] { EXPECT_EQ(Call("cancelAll"), kExtOk); };
  const std::function<void()> destroy = [this] { EXPECT_EQ(Table().Destruct(iface_), kExtOk); };
  const std::function<void()> add = [this] {
    EXPECT_EQ(Call("plain", engine_.Arguments(callback_, "cb3")), kExtOk);
  };
  auto both = [](std::function<void()> a, std::function<void()> b) {
    return std::function<void()>([a, b] {
      a();
      b();
    });
  };
  struct Case {
    const char* name;
    const char* first;  // the first call's method: "plain" or "listen"
    std::function<void()> reenter;
    std::vector<std::string> called;  // the callbacks of the update, in order
    bool destroyed;
  };
  const std::vector<std::string> all = {"cb0", "cb1", "cb2"};
  const std::vector<std::string> added = {"cb0", "cb1", "cb2", "cb3"};
  // An inner Update runs cb1 and cb2 itself, which is why updating and then destroying still gives
  // all three names. Destroying first gives just cb0, but the Update after it must still answer
  // kExtOk, so the extension's memory has to outlast Destruct here.
  const Case cases[] = {
      {"calls Update", "plain", update, all, false},
      {"calls Update twice", "plain", both(update, update), all, false},
      {"adds a call", "plain", add, added, false},
      {"adds a call and calls Update", "plain", both(add, update), added, false},
      {"cancels every call", "plain", cancel, {"cb0"}, false},
      {"cancels every call and calls Update", "plain", both(cancel, update), {"cb0"}, false},
      {"destroys the extension", "plain", destroy, {"cb0"}, true},
      {"calls Update, then destroys the extension", "plain", both(update, destroy), all, true},
      {"destroys the extension, then calls Update", "plain", both(destroy, update), {"cb0"}, true},
      {"of a listener calls Update", "listen", update, all, false},
      {"of a listener cancels every call and calls Update", "listen", both(cancel, update), {"cb0"}, false},
      {"of a listener destroys the extension", "listen", destroy, {"cb0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh extension, so the fixture is renewed by hand. The counts in
    // security_ run on across the cases, which is why the end compares releases with retains and
    // not with a fixed number.
    TearDown();
    ASSERT_TRUE(destroyed_);
    engine_.callbacks.clear();
    destroyed_ = false;
    SetUp();
    ASSERT_EQ(Call(c.first, engine_.Arguments(callback_, "cb0")), kExtOk);
    ASSERT_EQ(Call("plain", engine_.Arguments(callback_, "cb1")), kExtOk);
    ASSERT_EQ(Call("plain", engine_.Arguments(callback_, "cb2")), kExtOk);
    int reentered = 0;
    engine_.on_callback = [&](IQVObject*) {
      // Only the first cb0 re-enters. A second one would raise reentered to 2 and fail the check
      // below, which catches a listener that fires twice.
      if (engine_.callbacks.back().method == "cb0" && reentered++ == 0) c.reenter();
    };
    Update();
    engine_.on_callback = nullptr;
    std::vector<std::string> called;
    for (const FakeCallback& f : engine_.callbacks) called.push_back(f.method);
    EXPECT_EQ(called, c.called);
    EXPECT_EQ(reentered, 1);
    EXPECT_EQ(destroyed_, c.destroyed);
    if (!destroyed_) {
      // Only a listener that nobody cancelled stays queued.
      const bool listening = std::string(c.first) == "listen" && c.called.size() > 1;
      EXPECT_EQ(ext_->QueuedRequests(), listening ? 1 : 0);
      EXPECT_EQ(Update(), listening ? 0 : 1);
      EXPECT_EQ(Table().Release(iface_), 0);
      EXPECT_TRUE(destroyed_);
    }
    // Every request let go of its callback object, the extension of its
    // context.
    EXPECT_EQ(callback_->retained, 0);
    EXPECT_EQ(security_.releases, security_.retains);
  }
}

}  // namespace
