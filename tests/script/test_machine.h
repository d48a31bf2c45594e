// A script machine for the interpreter tests: a test engine (see
// test_engine.h), the four action queues and the frame stack, and fake movies
// and timelines that the tests lay out. Movies hold their action code in a
// byte buffer; timelines answer frame control and record what was asked.
#ifndef TESTS_SCRIPT_TEST_MACHINE_H_
#define TESTS_SCRIPT_TEST_MACHINE_H_

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "player/script/action_queue.h"
#include "player/script/as_object.h"
#include "player/script/constant_pool.h"
#include "player/script/script_machine.h"
#include "player/script/security_context.h"
#include "tests/script/test_engine.h"

// A movie: its SWF version and its data (the code the blocks run).
struct FakeMovie {
  int version = 6;
  std::vector<uint8_t> data;
  // Where the movie's own data starts in the buffer.
  size_t data_start = 0;
  // The machine is told the movie has no data (as after it was released).
  bool without_data = false;
  std::map<const uint8_t*, ConstantPool*> pools;
};

// A timeline of a fake movie.
struct FakeTimeline {
  FakeMovie* movie = nullptr;
  int current_frame = 0;
  int frames_loaded = 1;
  bool playing = false;
  std::map<std::string, int> labels;
  std::vector<int> gotos;
  // Tag data for the Call action: offset into the movie's data and length.
  size_t tags_at = 0;
  size_t tags_length = 0;
  int character_type = 1;
};

class TestMachine final : public TestEngineHost<ScriptMachine> {
 public:
  using CallHook = std::function<bool(AsObject* self, const char* name, int argc)>;

  TestMachine() {
    for (ActionQueue& q : queues) q.Init();
    ActionQueue* list[4] = {&queues[0], &queues[1], &queues[2], &queues[3]};
    InitScriptMachine(&frame_stack, list);
    security = new SecurityContext(&domain, &domain, 6);
    root_timeline.movie = &root;
    inFrame = 1;
    rootMovieLoaded = 1;
    InternCommonNames();
  }
  ~TestMachine() {
    frame_stack.PopAllFrames();
    for (ActionQueue& q : queues) q.Clear();
    DestroyScriptMachine();
    for (auto* movie : {&root, &other}) {
      for (auto& entry : movie->pools) ConstantPool::Release(entry.second);
      movie->pools.clear();
    }
    if (global_) global_->Release(ScriptAllocator());
    if (clip_object) clip_object->Release(ScriptAllocator());
    global_ = nullptr;
    SecurityContext::Release(security);
    DestroyEngine();
  }

  // ---- Laying out code ----
  // Appends code to the movie's data and queues it for the timeline (the
  // root timeline when null) on the main queue; returns its offset.
  size_t Queue(const std::vector<uint8_t>& code, FakeTimeline* timeline = nullptr,
               int queue_index = kMainQueue, int32_t limit = ActionBlock::kNoLimit) {
    if (!timeline) timeline = &root_timeline;
    FakeMovie* movie = timeline->movie;
    size_t at = movie->data.size();
    movie->data.insert(movie->data.end(), code.begin(), code.end());
    pending_.push_back({timeline, queue_index, at, limit});
    return at;
  }
  // Pushes the laid-out blocks (the data no longer moves) and runs the
  // queue as the frame entry would.
  int Run(int mode = 0) {
    Flush();
    return RunActionQueue(mode, 0);
  }
  void Flush() {
    for (const Pending& p : pending_) {
      const uint8_t* data = p.timeline->movie->data.data() + p.at;
      queues[p.queue].Push(this, data, static_cast<int32_t>(p.at), T(p.timeline),
                           ActionBlock::kActions, nullptr, p.limit);
    }
    pending_.clear();
  }
  // Pushes a function-call frame (kind 1) whose private queue runs code
  // (appended to the timeline's movie data, which must not move while it
  // runs), with its own registers holding copies of the given values.
  ScriptFrame* PushCallFrame(size_t code_at, FakeTimeline* timeline,
                             const std::vector<AsValue>& registers = {}) {
    Allocator* heap = HeapAllocator();
    auto* queue = new (heap->Alloc(sizeof(ActionQueue))) ActionQueue();
    queue->Init();
    const uint8_t* data = timeline->movie->data.data() + code_at;
    queue->Push(this, data, static_cast<int32_t>(code_at), T(timeline), ActionBlock::kActions,
                nullptr, ActionBlock::kNoLimit);
    auto* frame = static_cast<ScriptFrame*>(heap->Alloc(sizeof(ScriptFrame)));
    frame->Init(this);
    frame->queue = queue;
    frame->owns_queue = 1;
    frame->kind = ScriptFrame::kCall;
    if (!registers.empty()) {
      frame->register_count = static_cast<uint8_t>(registers.size());
      frame->registers = static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * registers.size()));
      for (size_t i = 0; i < registers.size(); ++i) {
        frame->registers[i] = AsValue::Undefined();
        frame->registers[i].Copy(ScriptAllocator(), &registers[i]);
      }
    }
    frame_stack.PushFrame(frame);
    return frame;
  }
  // Forgets everything a run left: frames, blocks, values, errors and the
  // stop and abort state, as a player reset would.
  void ResetAfterRun() {
    frame_stack.PopAllFrames();
    for (ActionQueue& q : queues) {
      q.Clear();
      q.SetClosed(0);
    }
    operandStack.DropTo(0);
    pendingExceptions.Clear();
    for (AsValue& v : savedRegisters) v.Release(ScriptAllocator());
    scriptSuspended = 0;
    savedStopFrame = nullptr;
    SetStopping(0);
    SetAbortScript(0);
    SetUnwindState(0);
    stuckRunCount = 0;
    errors.clear();
    for (auto* movie : {&root, &other}) {
      for (auto& entry : movie->pools) ConstantPool::Release(entry.second);
      movie->pools.clear();
    }
  }
  // Appends code to a movie's data without queueing it.
  static size_t Append(FakeMovie* movie, const std::vector<uint8_t>& code) {
    size_t at = movie->data.size();
    movie->data.insert(movie->data.end(), code.begin(), code.end());
    return at;
  }

  static Timeline* T(FakeTimeline* t) { return reinterpret_cast<Timeline*>(t); }
  static FakeTimeline* F(Timeline* t) { return reinterpret_cast<FakeTimeline*>(t); }
  static Movie* M(FakeMovie* m) { return reinterpret_cast<Movie*>(m); }
  static FakeMovie* FM(Movie* m) { return reinterpret_cast<FakeMovie*>(m); }

  // ---- ScriptPlayer ----
  AsObject* FindClipByTargetPath(const char*) override { return nullptr; }
  bool CheckObjectAccess(AsObject*, int) override { return true; }
  char* ConvertCodePageToUTF8(Allocator*, const char*) override { return nullptr; }
  char* ConvertUTF8ToCodePage(Allocator*, const char*) override { return nullptr; }
  void ClearDeviceCommandFlags() override {}
  SecurityContext* CurrentSecurityContext() override { return current_; }
  SecurityContext* EffectiveSecurityContext() override { return current_; }
  void SwitchSecurityContexts(SecurityContext* current, SecurityContext*) override {
    current_ = current;
  }
  int TimelineRootSwfVersion(Timeline* t) override { return F(t)->movie->version; }
  SecurityContext* TimelineSecurityContext(Timeline*) override { return security; }
  int PlatformCodePage() override { return code_page; }

  // ---- Errors: the host's policy stops on 2, 3 and 8 ----
  void ReportError(EngineError code) override {
    errors.push_back(code);
    if (code == 2 || code == 3 || code == 8) SetStopping(1);
  }

  // ---- What the machine asks ----
  Movie* RootMovie() override { return M(&root); }
  Movie* TimelineMovie(Timeline* t) override { return M(F(t)->movie); }
  int MovieSwfVersion(Movie* m) override { return FM(m)->version; }
  const uint8_t* MovieDataStart(Movie* m) override {
    if (FM(m)->without_data) return nullptr;
    return FM(m)->data.data() + FM(m)->data_start;
  }
  const uint8_t* MovieDataEnd(Movie* m) override {
    if (FM(m)->without_data) return nullptr;
    return FM(m)->data.data() + FM(m)->data.size();
  }
  SwfDataOwner* MovieDataOwner(Movie*) override { return nullptr; }
  AsObject* GetGlobalObject(bool create) override {
    if (!global_ && create) global_ = AsObject::New(this, false);
    return global_;
  }
  AsObject* TimelineObject(Timeline*) override { return clip_object; }
  int TimelineCharacterType(Timeline* t) override { return F(t)->character_type; }
  bool CallMethod(AsObject* self, Timeline*, const char* name, int argc, bool, bool) override {
    calls.push_back(name ? name : "");
    if (on_call) return on_call(self, name, argc);
    for (int i = 0; i < argc; ++i) DropValue();
    operandStack.PushUndefined();
    return false;
  }
  const char* ClipEventName(int) override { return "onTest"; }
  bool InitClipObject(Timeline*, bool*) override { return true; }
  void AfterScriptRun() override { ++after_runs; }
  int TimelineCurrentFrame(Timeline* t) override { return F(t)->current_frame; }
  void TimelineGotoFrame(Timeline* t, int frame) override {
    F(t)->gotos.push_back(frame);
    F(t)->current_frame = frame;
    F(t)->playing = false;
  }
  void TimelinePlay(Timeline* t) override { F(t)->playing = true; }
  void TimelineStop(Timeline* t) override { F(t)->playing = false; }
  int TimelineFindLabeledFrame(Timeline* t, const char* label) override {
    auto it = F(t)->labels.find(label);
    return it == F(t)->labels.end() ? -1 : it->second;
  }
  int TimelineFramesLoaded(Timeline* t) override { return F(t)->frames_loaded; }
  bool TimelineTags(Timeline* t, const uint8_t** tags, const uint8_t** movie_start,
                    int32_t* loaded, Movie** movie) override {
    FakeTimeline* f = F(t);
    *movie_start = f->movie->data.data();
    *tags = *movie_start + f->tags_at;
    *loaded = static_cast<int32_t>(f->tags_length);
    *movie = M(f->movie);
    return f->tags_length > 0;
  }
  Timeline* FindTarget(Timeline*, const char* path, bool raise) override {
    target_path_raised.push_back(raise);
    auto it = targets.find(path);
    return it == targets.end() ? nullptr : T(it->second);
  }
  bool ResolveFrame(const char* reference, Timeline* target, Timeline** timeline,
                    int* frame) override {
    char* end = nullptr;
    long n = strtol(reference, &end, 10);
    if (end != reference && *end == 0) {
      *timeline = target;
      *frame = static_cast<int>(n) - 1;
      return true;
    }
    int labeled = TimelineFindLabeledFrame(target, reference);
    if (labeled < 0) return false;
    *timeline = target;
    *frame = labeled;
    return true;
  }
  int GetQuality() override { return quality; }
  void ChangeQuality(int q) override {
    quality = q;
    if (on_quality) on_quality();
  }
  void StopAllSounds() override { ++sound_stops; }
  ConstantPool* FindCachedConstantPool(Movie* m, const uint8_t* record) override {
    auto it = FM(m)->pools.find(record);
    if (it == FM(m)->pools.end()) return nullptr;
    it->second->AddRef();
    return it->second;
  }
  void CacheConstantPool(Movie* m, const uint8_t* record, ConstantPool* pool) override {
    pool->AddRef();
    FM(m)->pools[record] = pool;
  }

  // ---- State the tests set and read ----
  FakeMovie root;
  FakeMovie other;
  FakeTimeline root_timeline;
  ActionQueue queues[4];
  ScriptFrameStack frame_stack;
  SecurityDomain domain{0};
  SecurityContext* security = nullptr;
  std::vector<int> errors;
  std::vector<std::string> calls;
  std::vector<bool> target_path_raised;
  std::map<std::string, FakeTimeline*> targets;
  CallHook on_call;
  // The object every timeline's clip has (none unless a test sets one).
  AsObject* clip_object = nullptr;
  std::function<void()> on_quality;
  int quality = 1;
  int sound_stops = 0;
  int after_runs = 0;
  int code_page = 1;

 private:
  struct Pending {
    FakeTimeline* timeline;
    int queue;
    size_t at;
    int32_t limit;
  };
  AsObject* global_ = nullptr;
  SecurityContext* current_ = nullptr;
  std::vector<Pending> pending_;
};

#endif  // TESTS_SCRIPT_TEST_MACHINE_H_
