// Script code never runs where it is found: frame actions, init actions,
// clip events and player events are queued as blocks and run later by the
// interpreter, inside script frames kept on a stack. A block either runs
// action bytes (event code -1) or calls the handler of a player event on its
// target.
#ifndef PLAYER_SCRIPT_ACTION_QUEUE_H_
#define PLAYER_SCRIPT_ACTION_QUEUE_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/script/as_scope_chain.h"
#include "player/script/as_value.h"

class AsObject;
class ScriptMachine;
class ScriptPlayer;
class SecurityContext;
class Timeline;
class DecodedCode;
struct CallFrameBlock;
struct ConstantPool;
struct HeldInput;
struct PlayerCall;
struct MovieDataRefs;
class ScriptTimeSite;
class Movie;

struct ActionBlock {
  static constexpr int32_t kNoLimit = 0x7FFFFFFF;
  static constexpr int32_t kActions = -1;
  // The event code of a call the player makes (call holds it).
  static constexpr int32_t kPlayerCall = -2;

  const uint8_t* resume;   // where a suspended block goes on
  int32_t resume_set;
  int32_t bound;           // movie-data bytes in front of data (reader's lower limit)
  const uint8_t* data;     // first action byte; null for event blocks
  Timeline* target;
  int32_t event;           // kActions, or a player event code
  SecurityContext* context;  // one count
  ActionBlock* next;
  int32_t limit;           // bytes that may run
  DecodedCode* decoded;    // the actions as the loop has read them, owned
  uint8_t kept;            // the memory is its owner's (a call's frame), not the queue's
  uint8_t entered;         // the loop entered it: it runs, or waits on what it called
  PlayerCall* call;        // a call the player makes (kPlayerCall), owned
  HeldInput* input;        // the input of its event, kept while it waited behind a run; owned

  void Set(const uint8_t* block_data, int32_t reader_bound, Timeline* block_target,
           int32_t event_code, int32_t byte_limit) {
    resume = nullptr;
    resume_set = 0;
    bound = reader_bound < 0 ? kNoLimit : reader_bound;
    data = block_data;
    target = block_target;
    event = event_code;
    context = nullptr;
    next = nullptr;
    limit = byte_limit;
    decoded = nullptr;
    kept = 0;
    entered = 0;
    call = nullptr;
    input = nullptr;
  }
  // The block stays where it is but runs nothing.
  void Reset();
  // Lets go of the decoded actions.
  void DropDecoded();
  const uint8_t* GetData() const { return data; }
  const uint8_t* GetDataAndBound(int32_t* out_bound) const {
    if (out_bound) *out_bound = bound;
    return data;
  }
  void Advance(int32_t* count);
  void SetResume(const uint8_t* address) {
    resume = address;
    resume_set = 1;
  }
  bool TakeResume(const uint8_t** out);
};

class ActionQueue {
 public:
  ActionQueue() {}
  ~ActionQueue() { Clear(); }
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;

  void Init() {
    head_ = tail_ = nullptr;
    closed_ = 0;
    allocator_ = nullptr;
  }
  void SetClosed(int value) { closed_ = value; }
  // Queues a block unless the queue is closed, the block is an event block
  // for a target of SWF 5 or older (or without a root movie), or no security
  // context can be found. False when nothing was queued.
  // With memory given the block lies there and the queue never frees it.
  bool Push(ScriptPlayer* player, const uint8_t* data, int32_t bound, Timeline* target,
            int32_t event, SecurityContext* context, int32_t limit,
            ActionBlock* memory = nullptr);
  // Queues a block of actions in its owner's memory (already Set) whose
  // context the caller found as Push would and holds a count of; for an
  // open queue.
  void AppendKept(ActionBlock* block, SecurityContext* context) {
    block->kept = 1;
    block->context = context;
    Append(block);
  }
  // Queues a call the player makes, run under the context (counted), which
  // the block takes; false (the call destroyed) when nothing was queued.
  bool PushCall(ScriptPlayer* player, PlayerCall* call, SecurityContext* context);
  void PopFront();
  void Clear();
  // Drops the blocks of the context and those a stopped run left half done
  // (a call or a suspension set their resume point).
  void DropStoppedBlocks(SecurityContext* context) {
    DropBlocksIf([context](const ActionBlock* b) { return (context && b->context == context) || b->resume_set; });
  }
  // Drops, in one pass, the blocks drop(block) picks.
  template <typename Fn>
  void DropBlocksIf(Fn drop) {
    ActionBlock* kept_tail = nullptr;
    ActionBlock* b = head_;
    head_ = nullptr;
    while (b) {
      ActionBlock* next = b->next;
      if (drop(static_cast<const ActionBlock*>(b))) {
        b->Reset();
        if (allocator_ && !b->kept) allocator_->Free(b);
      } else {
        b->next = nullptr;
        if (kept_tail) {
          kept_tail->next = b;
        } else {
          head_ = b;
        }
        kept_tail = b;
      }
      b = next;
    }
    tail_ = kept_tail;
  }
  // Moves every block of other, in order, in front of this queue's.
  void Prepend(ActionQueue* other);
  // Moves the blocks for the timeline (or whose target's host movie it is)
  // to the tail of destination, in order; with skip_head the head stays.
  void TakeForTarget(ScriptPlayer* player, Timeline* timeline, ActionQueue* destination,
                     bool skip_head);
  // Moves only the run of blocks for the timeline (as above) that starts at
  // the head, in order, to the tail of destination.
  void TakeLeadingForTarget(ScriptPlayer* player, Timeline* timeline, ActionQueue* destination);
  // Moves the head block, as it is, to the tail of destination.
  void MoveHeadTo(ActionQueue* destination);
  // Resets the timeline's blocks; with keep_valid, the blocks its clip
  // actions still own are kept.
  void ResetTimelineBlocks(ScriptPlayer* player, Timeline* timeline, bool keep_valid);

  ActionBlock* head() const { return head_; }
  ActionBlock* tail() const { return tail_; }
  bool closed() const { return closed_ != 0; }
  int Count() const;

 private:
  void Append(ActionBlock* block) {
    block->next = nullptr;
    if (tail_) {
      tail_->next = block;
    } else {
      head_ = block;
    }
    tail_ = block;
  }
  // Whether the block is for the timeline or a clip its movie hosts.
  static bool IsFor(ScriptPlayer* player, const ActionBlock* block, Timeline* timeline);
  // Appends a block taken from this queue to destination.
  void MoveTo(ActionQueue* destination, ActionBlock* block);

  ActionBlock* head_ = nullptr;
  ActionBlock* tail_ = nullptr;
  int32_t closed_ = 0;
  // The allocator the blocks came from.
  Allocator* allocator_ = nullptr;
};

// One entry of a frame's list of active try blocks.
struct TryRecord {
  Allocator* allocator;
  const uint8_t* try_start;
  const uint8_t* try_end;
  const uint8_t* catch_start;
  const uint8_t* catch_end;
  const uint8_t* finally_start;
  const uint8_t* finally_end;
  int32_t stack_depth;
  int32_t catch_register;  // -1: the caught value goes to the named variable
  int32_t finally_running;
  int32_t pending_state;
  struct ScriptFrame* finally_frame;
  char* catch_name;        // from allocator
  TryRecord* next;

  void Init(Allocator* name_allocator);
  void Destroy();
};

struct ScriptFrame {
  enum Kind : uint16_t { kQueue = 0, kCall = 1, kConstruct = 2 };
  // The interpreter's own registers (0-3) that every run has.
  static constexpr int kRunRegisters = 4;

  ScriptFrame* below;
  ActionQueue* queue;
  Timeline* set_target;
  Timeline* this_timeline;
  AsObject* activation;       // one script reference
  uint16_t kind;
  uint8_t owns_queue;
  uint8_t has_set_target;
  ConstantPool* constant_pool;  // one reference
  AsObject* self;             // one script reference
  ScriptPlayer* player;
  AsScopeChain* scope_chain;  // owned, unless shares_scope_chain
  // The chain is the called function's own, which code that never changes
  // its chain reads as it is (the function outlives the frame).
  uint8_t shares_scope_chain;
  int32_t swf4;
  int32_t swf_version;
  TryRecord* tries;
  AsValue* args;              // owned
  int32_t arg_count;
  uint8_t register_count;
  AsValue* registers;         // owned
  // A function call's function and its arguments object once made (one
  // script reference each); the function keeps its code alive while the
  // frame runs it.
  AsObject* callee;
  AsObject* arguments_object;
  // While this frame's block waits for a call it made to return: the run's
  // registers as the block left them. The call may be suspended and go on
  // in a later run, whose registers start undefined; the block gets these
  // back when it resumes.
  AsValue call_registers[kRunRegisters];
  // 1: call_registers hold them; 2: they are still the run's own, left
  // there while the call runs on registers of its own (nothing copied).
  uint8_t has_call_registers;
  // A call the player made for an event (a handler, a class's constructor
  // of a clip) from the loop: its value is dropped when it ends, so that
  // none is left behind when the block that made it is gone meanwhile.
  uint8_t drops_result;
  // A call of a function whose code lies in a movie's data holds the data
  // while the body may run (one function reference on the movie's record),
  // so that the movie cannot free it under the running block; with the
  // data block and whether the last holder frees it.
  MovieDataRefs* code_refs;
  void* code_data;
  uint8_t code_owns_data;
  // A call's frame lies in a block of the frame stack's (with its queue,
  // its scope chain and room for its registers), which the stack keeps for
  // later calls when the frame goes; null for frames of their own memory.
  CallFrameBlock* block;
  // A call's: the operand values and pending exceptions below it, its
  // caller's (-1: not known). A call stopped with its callee's script
  // leaves its caller these and undefined.
  int32_t stack_base;
  int32_t exception_base;

  void Init(ScriptPlayer* frame_player);
  // Keeps a copy of the run's registers for the block that made a call.
  void KeepCallRegisters(const AsValue* run_registers);
  // The block's registers stay in the run: the call it made has registers
  // of its own, and whatever else changes the run's copies them first
  // (ScriptMachine::KeepRunRegisters).
  void LeaveCallRegistersInRun() { has_call_registers = 2; }
  // Moves the kept registers into the run's; false when none are kept.
  bool TakeCallRegisters(AsValue* run_registers);
  // Lets go of kept registers whose block ended without resuming.
  void DropCallRegisters();
  // The frame's activation object, made on first use as a new plain object
  // whose reference the frame keeps; null when it cannot be made.
  AsObject* CreateActivation();
  bool HasCallContext() const;
  // Puts a try record at the head of the list; from now on the interpreter
  // looks at the try ranges before each action.
  void PushTry(TryRecord* record);
  void ReleaseObjects();
  // Lets go of the scope chain and of its memory unless the frame's block
  // holds it.
  void DropScopeChain();
  // Releases everything the frame owns.
  void Destroy();
  // The same with the player's heap and script allocators.
  void Destroy(Allocator* heap, Allocator* small);
};

// The memory of a bytecode call's frame in one piece: the frame, the queue
// it owns, its scope chain and room for a few registers (more come from the
// heap).
struct CallFrameBlock {
  static constexpr int kInlineRegisters = 8;
  ScriptFrame frame;
  ActionQueue queue;
  AsScopeChain chain;
  ActionBlock body;  // the queue's one block
  AsValue registers[kInlineRegisters];
  CallFrameBlock* next_spare;
};

// The queues where blocks wait behind a run set aside, by the index of the
// init, construct and main queues: the run's own entered blocks and its
// movie's blocks that came meanwhile. They are private: a block the player
// queued goes to wait there only through HoldBehind, which keeps the input
// of its event; the run's own blocks leave and come back with its frames
// (ParkRunFrame, UnparkRunFrames); the rest only reads or drops blocks.
class HeldQueues {
 public:
  static constexpr int kCount = 3;

  // The one way a block (a call or an event the player queued) goes to
  // wait behind the run: the head of from, else the call (run for owner),
  // to the end of queue index, keeping the input of its event. False when
  // the queue did not take it.
  bool HoldBehind(ScriptMachine* machine, int index, ActionQueue* from, PlayerCall* call, SecurityContext* owner);
  // The same block (an event of a clip, or the same actions for the same
  // clip) waits in queue index already, not begun: one more adds nothing.
  bool HeldAlready(int index, const ActionBlock* block) const;
  // A frame of the run, which ran queue index, as the run is set aside:
  // the block it entered comes along, and it runs the held queue.
  void ParkRunFrame(ScriptFrame* frame, int index);
  // As the run goes on: its frames that ran a held queue run queues[index]
  // again, and each held queue's blocks go in front of queues[index]'s.
  void UnparkRunFrames(ScriptFrame* top, ActionQueue* const* queues);
  // The first block waiting in queue index.
  const ActionBlock* head(int index) const { return queues_[index].head(); }
  // Drops the timeline's blocks (its clip went); drops every block.
  void ResetTimelineBlocks(ScriptPlayer* player, Timeline* timeline);
  void Clear();

 private:
  ActionQueue queues_[kCount];
};

// A top-level run of a movie without device trust, suspended for its share
// of the frame and set aside so that the other movies play on meanwhile:
// its frames (a stack of their own, whose bottom frame ran the main queue),
// the blocks its frames had at the head of the init, construct and main
// queues (by their index) and the movie's blocks met there since, and what
// the run kept (registers, the operand stack, its return flag, the time it
// spent in the frames in a row). The script machine makes and ends it; the
// frame stack lists it, so that the walks over frames and queued blocks
// (removed clips, the collector) reach it.
struct ParkedRun {
  static constexpr int kHeldQueues = HeldQueues::kCount;
  static constexpr int kRegisters = 4;

  ScriptFrame* top;
  int32_t depth;
  HeldQueues held;
  AsValue registers[kRegisters];
  AsValue* values;  // owned, value_count of them, the bottom one first
  int32_t value_count;
  int32_t exit_flag;
  ScriptTimeSite* site;      // the account it waits in
  Movie* movie;              // the movie whose code it runs (compared only)
  // Calls the player made for the movie's events meanwhile, waiting in
  // held (at most ScriptMachine::kMaxHeldCalls), and whether one more was
  // refused.
  int32_t held_calls;
  bool calls_refused;
  // The round of ResumeParkedRuns that last had it (or set it aside).
  uint32_t turn;
  // The run's number, which its movie's own time-out counts by: the same
  // run when it goes on.
  uint32_t run_number;
  SecurityContext* context;  // one count
  ParkedRun* next;
};

// The frame stack the display list holds: a top pointer and a depth, and
// the blocks of popped call frames kept for the next calls (a call at a
// depth reached before takes no memory from the heap). The runs set aside
// keep their frames here too, out of the stack.
class ScriptFrameStack {
 public:
  static constexpr int kMaxSpareBlocks = 16;

  void PushFrame(ScriptFrame* frame);
  // The same for a frame whose code's version the caller knows.
  void PushFrame(ScriptFrame* frame, int32_t swf_version);
  ScriptFrame* TopFrame() const { return top_; }
  void PopFrame();
  // Pops every frame and frees the kept blocks.
  void PopAllFrames();
  int32_t depth() const { return depth_; }
  // A block for a call's frame, kept or new from heap, with its queue
  // constructed; null without memory.
  CallFrameBlock* TakeCallBlock(Allocator* heap);
  // Takes back a block whose frame went (its queue destroyed): kept while
  // there is room, else freed.
  void KeepCallBlock(CallFrameBlock* block);
  int32_t spare_blocks() const { return spare_count_; }

  // The whole stack goes to the run, which joins the tail of the list of
  // runs set aside; the stack is empty afterwards.
  void Park(ParkedRun* run);
  // The run's frames become the stack again (which must be empty), and the
  // run leaves the list.
  void Unpark(ParkedRun* run);
  // Pops the frames of a run set aside, as PopFrame does, and takes it off
  // the list; the stack stays as it is.
  void PopParkedFrames(ParkedRun* run);
  // The runs set aside, the oldest first.
  ParkedRun* parked() const { return parked_; }
  // Calls fn(frame) for every frame: the stack's from the top, then those
  // of the runs set aside.
  template <typename Fn>
  void ForEachFrame(Fn fn) const {
    for (ScriptFrame* f = top_; f; f = f->below) fn(f);
    for (ParkedRun* run = parked_; run; run = run->next) {
      for (ScriptFrame* f = run->top; f; f = f->below) fn(f);
    }
  }

 private:
  ScriptFrame* top_ = nullptr;
  int32_t depth_ = 0;
  ParkedRun* parked_ = nullptr;
  CallFrameBlock* spares_ = nullptr;
  int32_t spare_count_ = 0;
  Allocator* block_heap_ = nullptr;
};

#endif  // PLAYER_SCRIPT_ACTION_QUEUE_H_
