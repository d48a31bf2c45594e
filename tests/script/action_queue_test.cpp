/*
 * Checks how queued script blocks are ordered, moved, reset and released, and how call frames
 * clean up behind them. The tests push blocks through a test player that maps fake timelines to
 * movie versions, hosts and security contexts. They then read the linked list back from head to
 * tail and compare data pointers. The shared context's reference count shows whether each block
 * gave back what it took, so queues are cleared before contexts are released.
 */
#include "player/script/action_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/script/object_test_player.h"

namespace {

class ActionQueueTest : public ::testing::Test {
 protected:
  // A queue needs Init before its first use. Both movies share one context, so its count covers
  // blocks of either target.
  ActionQueueTest() {
    queue.Init();
    other.Init();
    player.root_versions[swf5] = 5;
    player.root_versions[swf6] = 6;
    player.timeline_contexts[swf5] = context;
    player.timeline_contexts[swf6] = context;
  }
  // The queues go first: their blocks hold references to the context, and the last line gives up
  // the fixture's own.
  ~ActionQueueTest() override {
    queue.Clear();
    other.Clear();
    SecurityContext::Release(context);
  }
  // Passes no context, so the block gets the one the player has on record for the target's
  // timeline.
  bool PushAction(ActionQueue* q, const uint8_t* data, Timeline* target) {
    return q->Push(&player, data, 0, target, ActionBlock::kActions, nullptr,
                   ActionBlock::kNoLimit);
  }
  // Collects data pointers in running order. Tests give each block a different offset into code,
  // so the pointer tells which block it is.
  std::vector<const uint8_t*> Data(const ActionQueue& q) {
    std::vector<const uint8_t*> out;
    for (ActionBlock* b = q.head(); b; b = b->next) out.push_back(b->data);
    return out;
  }

  ObjectTestPlayer player;
  SecurityDomain domain{0};
  SecurityContext* context = new SecurityContext(&domain, &domain, 6);
  int t5 = 0, t6 = 0;
  // These are only distinct addresses used as lookup keys. There is no Timeline behind them, so
  // nothing may read through the pointers.
  Timeline* swf5 = reinterpret_cast<Timeline*>(&t5);
  Timeline* swf6 = reinterpret_cast<Timeline*>(&t6);
  uint8_t code[16] = {};
  ActionQueue queue;
  ActionQueue other;
};

TEST_F(ActionQueueTest, ClosedQueueIgnoresPushes) {
  queue.SetClosed(1);
  EXPECT_FALSE(PushAction(&queue, code, swf6));
  EXPECT_EQ(nullptr, queue.head());
  queue.SetClosed(0);
  EXPECT_TRUE(PushAction(&queue, code, swf6));
  ASSERT_NE(nullptr, queue.head());
  EXPECT_EQ(context, queue.head()->context);
  // One reference is the fixture's and one is the queued block's; the refused push took none.
  EXPECT_EQ(2, context->refs());
}

TEST_F(ActionQueueTest, EventBlocksNeedSwf6Targets) {
  // Event 3 is refused for a version 5 movie, while the next line shows that plain actions for the
  // same target are accepted.
  EXPECT_FALSE(queue.Push(&player, nullptr, 0, swf5, 3, nullptr, 0));
  EXPECT_TRUE(PushAction(&queue, code, swf5));
  EXPECT_TRUE(queue.Push(&player, nullptr, 0, swf6, 3, nullptr, 0));
  int none = 0;
  // The player has no root version for this address, so the event is refused even though a context
  // is passed.
  Timeline* rootless = reinterpret_cast<Timeline*>(&none);
  EXPECT_FALSE(queue.Push(&player, nullptr, 0, rootless, 3, context, 0));
  // Without a target, an event block is accepted when a context is given.
  EXPECT_TRUE(queue.Push(&player, nullptr, 0, nullptr, 3, context, 0));
  // Without any context nothing is queued.
  EXPECT_FALSE(queue.Push(&player, code, 0, nullptr, ActionBlock::kActions, nullptr, 0));
  // The three accepted pushes are the plain actions, the event on swf6 and the event without a
  // target.
  EXPECT_EQ(3, queue.Count());
}

TEST_F(ActionQueueTest, PopFrontEmptiesHeadAndTail) {
  PushAction(&queue, code, swf6);
  PushAction(&queue, code + 1, swf6);
  queue.PopFront();
  // With one block left, head and tail must be that same block.
  EXPECT_EQ(queue.head(), queue.tail());
  queue.PopFront();
  EXPECT_EQ(nullptr, queue.head());
  EXPECT_EQ(nullptr, queue.tail());
  // Popping an empty queue must do nothing; the count below would show a reference released twice.
  queue.PopFront();
  EXPECT_EQ(1, context->refs());
}

TEST_F(ActionQueueTest, PrependMovesEverythingInFront) {
  // Prepending an empty queue must leave the ends of both queues null.
  queue.Prepend(&other);
  EXPECT_EQ(nullptr, queue.head());
  PushAction(&other, code, swf6);
  PushAction(&other, code + 1, swf6);
  queue.Prepend(&other);
  EXPECT_EQ((std::vector<const uint8_t*>{code, code + 1}), Data(queue));
  EXPECT_EQ(queue.tail()->data, code + 1);
  EXPECT_EQ(nullptr, other.head());
  EXPECT_EQ(nullptr, other.tail());
  PushAction(&other, code + 2, swf6);
  queue.Prepend(&other);
  // The moved block lands ahead of the old ones, and the two already there keep their order.
  EXPECT_EQ((std::vector<const uint8_t*>{code + 2, code, code + 1}), Data(queue));
}

TEST_F(ActionQueueTest, TakeForTargetKeepsTheRunningHead) {
  int hosted = 0;
  Timeline* child = reinterpret_cast<Timeline*>(&hosted);
  player.hosts[child] = swf6;
  player.timeline_contexts[child] = context;
  PushAction(&queue, code, swf6);      // head: being run
  PushAction(&queue, code + 1, swf5);
  PushAction(&queue, code + 2, child);  // its host movie matches
  PushAction(&queue, code + 3, swf6);
  // With true the head stays although it targets swf6, because it is still being run. The child's
  // block goes along because its host is swf6.
  queue.TakeForTarget(&player, swf6, &other, true);
  EXPECT_EQ((std::vector<const uint8_t*>{code, code + 1}), Data(queue));
  EXPECT_EQ((std::vector<const uint8_t*>{code + 2, code + 3}), Data(other));
  // The old tail was moved away, so the tail must now point at the last block that stayed.
  EXPECT_EQ(code + 1, queue.tail()->data);
  // With false the head is taken too, and it joins behind the blocks already in the other queue.
  queue.TakeForTarget(&player, swf6, &other, false);
  EXPECT_EQ((std::vector<const uint8_t*>{code + 1}), Data(queue));
  EXPECT_EQ((std::vector<const uint8_t*>{code + 2, code + 3, code}), Data(other));
}

TEST_F(ActionQueueTest, ResetTimelineBlocks) {
  PushAction(&queue, code, swf6);
  queue.Push(&player, nullptr, 0, swf6, 2, nullptr, 0);
  PushAction(&queue, code + 1, swf5);
  // With true only the plain action block of swf6 is reset; its event block is left alone.
  queue.ResetTimelineBlocks(&player, swf6, true);
  ActionBlock* b = queue.head();
  // A reset block is emptied in place and gives up its context, but stays linked.
  EXPECT_EQ(nullptr, b->data);
  EXPECT_EQ(nullptr, b->target);
  EXPECT_EQ(ActionBlock::kActions, b->event);
  EXPECT_EQ(nullptr, b->context);
  EXPECT_EQ(swf6, b->next->target);  // event 2 stays with its clip
  queue.ResetTimelineBlocks(&player, swf6, false);
  EXPECT_EQ(nullptr, b->next->target);
  EXPECT_EQ(swf5, b->next->next->target);
  // Still three, because resetting never unlinks a block.
  EXPECT_EQ(3, queue.Count());
}

TEST_F(ActionQueueTest, BlockAdvanceAndResume) {
  ActionBlock b;
  // A negative start means there is no bound, and advancing then leaves both bound and limit at
  // kNoLimit.
  b.Set(code, -5, swf6, ActionBlock::kActions, ActionBlock::kNoLimit);
  EXPECT_EQ(ActionBlock::kNoLimit, b.bound);
  int32_t n = 10;
  b.Advance(&n);
  EXPECT_EQ(0, n);
  EXPECT_EQ(code + 10, b.data);
  EXPECT_EQ(ActionBlock::kNoLimit, b.limit);
  EXPECT_EQ(ActionBlock::kNoLimit, b.bound);
  b.Set(code, 4, swf6, ActionBlock::kActions, 12);
  n = 3;
  b.Advance(&n);
  // The limit counts down as the bound counts up: 12 - 3 = 9 and 4 + 3 = 7.
  EXPECT_EQ(9, b.limit);
  EXPECT_EQ(7, b.bound);
  int32_t bound = 0;
  EXPECT_EQ(code + 3, b.GetDataAndBound(&bound));
  EXPECT_EQ(7, bound);
  const uint8_t* at = nullptr;
  EXPECT_FALSE(b.TakeResume(&at));
  b.SetResume(code + 5);
  EXPECT_TRUE(b.TakeResume(&at));
  EXPECT_EQ(code + 5, at);
  // A resume point is handed out once; taking it clears it.
  EXPECT_FALSE(b.TakeResume(&at));
}

TEST_F(ActionQueueTest, SharedDomainRunsInTheCurrentContext) {
  SecurityContext* shared = new SecurityContext(&domain, &domain, 6);
  // With this flag a block takes on the player's current context if that has the same domain, as
  // the first push shows. Otherwise it keeps the context it was given.
  shared->set_flags(SecurityContext::kSharesCallerDomain);
  SecurityContext* current = new SecurityContext(&domain, &domain, 7);
  player.current = current;
  EXPECT_TRUE(queue.Push(&player, code, 0, swf6, ActionBlock::kActions, shared, 0));
  EXPECT_EQ(current, queue.tail()->context);
  SecurityDomain elsewhere{0};
  SecurityContext* foreign = new SecurityContext(&elsewhere, &elsewhere, 7);
  player.current = foreign;
  EXPECT_TRUE(queue.Push(&player, code, 0, swf6, ActionBlock::kActions, shared, 0));
  EXPECT_EQ(shared, queue.tail()->context);
  player.current = nullptr;
  // The blocks must drop their references before the contexts are released, and foreign has to go
  // while elsewhere still exists.
  queue.Clear();
  SecurityContext::Release(shared);
  SecurityContext::Release(current);
  SecurityContext::Release(foreign);
}

TEST_F(ActionQueueTest, FramesPushAndPop) {
  ScriptFrameStack stack;
  player.running_version = 6;
  Allocator* heap = player.HeapAllocator();
  for (int i = 0; i < 3; ++i) {
    auto* frame = static_cast<ScriptFrame*>(heap->Alloc(sizeof(ScriptFrame)));
    frame->Init(&player);
    // Only the middle frame owns extras: a queue with a block, arguments, a try record and an
    // activation object. Popping must release them all, since the test frees none itself.
    if (i == 1) {
      frame->queue = static_cast<ActionQueue*>(heap->Alloc(sizeof(ActionQueue)));
      // Alloc returns raw memory, so the queue is constructed in place before Init.
      new (frame->queue) ActionQueue();
      frame->queue->Init();
      PushAction(frame->queue, code, swf6);
      frame->args = static_cast<AsValue*>(heap->Alloc(2 * sizeof(AsValue)));
      frame->args[0] = player.Str("a");
      frame->args[1] = player.Int(-4);
      frame->arg_count = 2;
      auto* t = static_cast<TryRecord*>(heap->Alloc(sizeof(TryRecord)));
      t->Init(heap);
      t->catch_name = static_cast<char*>(heap->Alloc(4));
      frame->tries = t;
      ASSERT_NE(nullptr, frame->CreateActivation());
    }
    stack.PushFrame(frame);
  }
  EXPECT_EQ(3, stack.depth());
  EXPECT_EQ(6, stack.TopFrame()->swf_version);
  EXPECT_TRUE(stack.TopFrame()->HasCallContext() == false);
  // Taken while the activation object is still alive, so the count must fall by exactly one once
  // its frame is gone.
  int objects = player.objects()->count();
  stack.PopFrame();
  stack.PopAllFrames();
  EXPECT_EQ(0, stack.depth());
  EXPECT_EQ(nullptr, stack.TopFrame());
  EXPECT_EQ(objects - 1, player.objects()->count());  // the activation object
  // The block in the middle frame's own queue has given back its reference.
  EXPECT_EQ(1, context->refs());
  // Popping an empty stack must be harmless.
  stack.PopFrame();
}

}  // namespace
