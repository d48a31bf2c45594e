/*
 * Drives single requests directly, without an extension around them, through reading the script's
 * arguments, starting, completing and calling back. ProcessRequest is what a queue would call
 * repeatedly: kExtStaysQueued means call again later, any other result means the request is
 * finished. Tests steer the work through the options and Finish, and make the engine fail at a
 * chosen entry to see which status comes out and whether the callback object is released.
 */
#include "extkit/generic_processing_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extkit/ext_status.h"
#include "tests/extkit/failing_new.h"
#include "tests/extkit/fake_engine.h"
#include "tests/extkit/test_extension.h"

namespace {

// The first number is the status the script sees, followed by the further results of the request.
std::vector<double> Numbers(const FakeCallback& call) {
  std::vector<double> out;
  for (const FakeArgument& a : call.arguments) {
    EXPECT_EQ(a.kind, FakeArgument::kNumber);
    out.push_back(a.number);
  }
  return out;
}

class ProcessingTest : public testing::Test {
 protected:
  TestRequest* Make(RequestOptions options = {}) {
    requests_.push_back(
        std::make_unique<TestRequest>(engine_.engine(), nullptr, options, &destroyed_));
    return requests_.back().get();
  }

  FakeEngine engine_;
  IQVObject* callback_ = engine_.NewObject("callback");
  int destroyed_ = 0;
  // Declared last so that it is destroyed first: the requests release their callback objects
  // through engine_ and count themselves in destroyed_, and both must still exist then.
  std::vector<std::unique_ptr<TestRequest>> requests_;
};

TEST_F(ProcessingTest, DefaultStartCallsBackWithZero) {
  TestRequest* r = Make();
  EXPECT_EQ(r->GetState(), GenericProcessingObject::kStateNew);
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "onDone")), kExtOk);
  EXPECT_EQ(callback_->retained, 1);
  EXPECT_STREQ(r->CallbackMethod(), "onDone");
  engine_.result[27] = 9;  // the callback call's own result is the request's
  EXPECT_EQ(r->ProcessRequest(), 9);
  EXPECT_EQ(r->GetState(), GenericProcessingObject::kStateComplete);
  ASSERT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(engine_.callbacks[0].object, callback_);
  EXPECT_EQ(engine_.callbacks[0].method, "onDone");
  EXPECT_EQ(Numbers(engine_.callbacks[0]), std::vector<double>{0});
  EXPECT_EQ(r->starts, 1);
}

TEST_F(ProcessingTest, FurtherResultsFollowTheStatusOnlyOnSuccess) {
  struct Case {
    const char* name;
    RequestOptions options;
    std::vector<double> want;
  };
  RequestOptions more;
  more.additional = 2;
  RequestOptions failing_start = more;
  failing_start.start_result = -5;
  RequestOptions failing_listener = failing_start;
  failing_listener.listener = true;
  // All three ask for two further results, but after a failed start the script gets just the -5. A
  // listener that fails to start also stops being one, so it is finished after this callback and
  // does not wait for more.
  const Case cases[] = {
      {"two more", more, {0, 101, 102}},
      {"start gives -5", failing_start, {-5}},
      {"listener whose start fails", failing_listener, {-5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.callbacks.clear();
    TestRequest* r = Make(c.options);
    ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "onDone")), kExtOk);
    EXPECT_EQ(r->ProcessRequest(), kExtOk);  // finished, not requeued
    EXPECT_FALSE(r->IsListener());
    ASSERT_EQ(engine_.callbacks.size(), 1u);
    EXPECT_EQ(Numbers(engine_.callbacks[0]), c.want);
  }
}

// A listener is started once and then cycles: Finish marks it complete, the next ProcessRequest
// calls back and sets it running again, and requeues counts those returns. The last callback
// fails, so its code comes back and requeues stays at 2.
TEST_F(ProcessingTest, ListenerStaysQueuedAndFiresOnlyWhenCompleteAgain) {
  RequestOptions o;
  o.listener = true;
  o.asynchronous = true;
  TestRequest* r = Make(o);
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "onEvent")), kExtOk);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);  // started, running
  EXPECT_TRUE(engine_.callbacks.empty());
  r->Finish(0);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);
  EXPECT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(r->GetState(), GenericProcessingObject::kStateRunning);
  EXPECT_EQ(r->requeues, 1);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);
  EXPECT_EQ(engine_.callbacks.size(), 1u);  // not complete again yet
  r->Finish(0);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);
  EXPECT_EQ(engine_.callbacks.size(), 2u);
  EXPECT_EQ(r->starts, 1);

  // A failed callback call ends the listener.
  r->Finish(0);
  engine_.result[27] = -4;
  EXPECT_EQ(r->ProcessRequest(), -4);
  EXPECT_EQ(r->requeues, 2);
}

// Repeated processing neither starts the work again nor calls back early. The 3 given to Finish
// reaches the script as the status, while ProcessRequest returns the callback call's result.
TEST_F(ProcessingTest, AsynchronousWorkReportsItsStatusWhenDone) {
  RequestOptions o;
  o.asynchronous = true;
  TestRequest* r = Make(o);
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "onDone")), kExtOk);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);
  EXPECT_EQ(r->ProcessRequest(), kExtStaysQueued);
  EXPECT_EQ(r->starts, 1);
  r->Finish(3);
  EXPECT_EQ(r->ProcessRequest(), kExtOk);
  ASSERT_EQ(engine_.callbacks.size(), 1u);
  EXPECT_EQ(Numbers(engine_.callbacks[0]), std::vector<double>{3});
}

// The object argument is valid by itself, but with no method name it must not be retained. Status
// keeps the reason, while completing reports the missing callback.
TEST_F(ProcessingTest, OneArgumentIsTooFewAndLeavesNoCallback) {
  TestRequest* r = Make();
  IQVArgumentList* args = engine_.EmptyArguments();
  args->items.resize(1);
  args->items[0].kind = FakeArgument::kObject;
  args->items[0].object = callback_;
  EXPECT_EQ(r->Initialize(args), kExtTooFewArguments);
  EXPECT_EQ(r->Status(), kExtTooFewArguments);
  EXPECT_EQ(r->CompleteRequest(), kExtMissing);
  EXPECT_EQ(r->ProcessRequest(), kExtMissing);
  EXPECT_TRUE(engine_.callbacks.empty());
  EXPECT_EQ(callback_->retained, 0);
}

TEST_F(ProcessingTest, LongMethodNameIsReadThroughAnEightyByteBuffer) {
  TestRequest* r = Make();
  std::string name(100, 'm');
  name[0] = 'a';
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, name.c_str())), kExtOk);
  // The terminator takes one of the 80 bytes, which leaves 79 characters. The leading a shows that
  // the beginning of the name is kept.
  EXPECT_EQ(std::string(r->CallbackMethod()), name.substr(0, 79));
}

TEST_F(ProcessingTest, EngineFailuresWhileReadingArgumentsBecomeTheStatus) {
  struct Case {
    const char* name;
    int entry;
    int retained_after;  // the callback object's count while the request lives
  };
  // The name is read after the object has been retained, so a failure at entry 19 leaves a count
  // of 1 for the destructor to undo. In the other cases nothing was retained, and an extra release
  // would take the count below 0.
  const Case cases[] = {
      {"count", 17, 0},
      {"object", 20, 0},
      {"retain", 30, 0},
      {"method name", 19, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    IQVObject* callback = engine.NewObject("cb");
    engine.result[c.entry] = -40 - c.entry;
    {
      TestRequest r(engine.engine(), nullptr, {}, nullptr);
      EXPECT_EQ(r.Initialize(engine.Arguments(callback, "onDone")), -40 - c.entry);
      EXPECT_EQ(r.Status(), -40 - c.entry);
      EXPECT_EQ(callback->retained, c.retained_after);
    }
    EXPECT_EQ(callback->retained, 0);  // released exactly when retained
  }
}

TEST_F(ProcessingTest, ReinitializingReleasesTheEarlierCallbackObject) {
  TestRequest* r = Make();
  IQVObject* other = engine_.NewObject("other");
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "a")), kExtOk);
  ASSERT_EQ(r->Initialize(engine_.Arguments(other, "b")), kExtOk);
  EXPECT_EQ(callback_->retained, 0);
  EXPECT_EQ(other->retained, 1);
  EXPECT_STREQ(r->CallbackMethod(), "b");
  requests_.clear();
  EXPECT_EQ(other->retained, 0);
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(ProcessingTest, CallbackChainStopsAtTheFirstEngineFailure) {
  struct Case {
    int entry;
    bool called;
  };
  // Entries 21 and 23 fail before the script is reached. Entry 27 is the callback itself: the fake
  // records it and then answers -7, so it counts as called.
  const Case cases[] = {{21, false}, {23, false}, {27, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    FakeEngine engine;
    IQVObject* callback = engine.NewObject("cb");
    TestRequest r(engine.engine(), nullptr, {}, nullptr);
    ASSERT_EQ(r.Initialize(engine.Arguments(callback, "onDone")), kExtOk);
    engine.result[c.entry] = -7;
    EXPECT_EQ(r.ProcessRequest(), -7);
    EXPECT_EQ(engine.callbacks.size(), c.called ? 1u : 0u);
  }
}

TEST_F(ProcessingTest, OutOfMemoryForTheMethodName) {
  TestRequest* r = Make();
  // Built before the failing allocation is armed, so that it is Initialize that runs out of
  // memory. Without a method name the request cannot call back.
  IQVArgumentList* args = engine_.Arguments(callback_, "onDone");
  {
    FailNthAllocation fail(1);
    EXPECT_EQ(r->Initialize(args), kExtNoMemory);
    EXPECT_TRUE(fail.Failed());
  }
  EXPECT_EQ(r->CallbackMethod(), nullptr);
  EXPECT_EQ(r->CompleteRequest(), kExtMissing);
}

TEST_F(ProcessingTest, WithoutAnEngine) {
  TestRequest r(nullptr, nullptr, {}, nullptr);
  EXPECT_EQ(r.Initialize(engine_.Arguments(callback_, "onDone")), kExtNoHandle);
  EXPECT_EQ(r.CompleteRequest(), kExtMissing);
}

TEST_F(ProcessingTest, DestroyingAQueuedRequestReleasesAndUnlinks) {
  ExtDblLnkList queue;
  // Not made with Make, because Delete both unlinks the request and destroys it, and requests_
  // would destroy it a second time. Entry 31 must be seen just once, for the one release.
  TestRequest* r = new TestRequest(engine_.engine(), nullptr, {}, &destroyed_);
  ASSERT_EQ(r->Initialize(engine_.Arguments(callback_, "onDone")), kExtOk);
  queue.PushBack(r);
  EXPECT_EQ(queue.Count(), 1);
  queue.Delete(r);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(callback_->retained, 0);
  EXPECT_EQ(engine_.Count(31), 1);
}

}  // namespace
