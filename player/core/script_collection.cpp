// The script collector: an incremental mark and sweep over the player's
// list of script objects, run at the end of event dispatch and of every
// frame. Reference counts free most objects at once; this frees the cycles
// they leave behind.
//
// One collection goes through numbered phases. Each step runs phases from
// the one the schedule says to resume, and gives up when the frame has run
// out of time, noting where to go on (the frame entry then reports the
// frame interrupted and runs no script until the collection is done, so
// nothing changes the object graph between two steps). The marking walks
// restart their phase when interrupted; clearing resumes after the last
// object it cleared; the sweep restarts and finds only unreached objects.
//
// Clip objects live inside their timelines and are not listed: the walks
// over the display tree, the levels and the queued actions flag each one
// just before marking it, so that its members are walked.
//
// Invariant: every property of every unreached object is cleared before
// the first one is freed, so no freed object is still named by another.
#include <cinttypes>

#include "player/core/core_player.h"
#include "player/core/net/host_handles.h"
#include "player/core/interval_table.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/xml_socket.h"
#include "player/data/local_connection_manager.h"
#include "player/data/xml_node_lists.h"
#include "player/display/character_instance.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/port_services.h"
#include "player/script/action_queue.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/script/player_call.h"
#include "player/script/security_context.h"
#include "player/text/edit_text.h"

namespace {

// Marking walks test the time after this many objects.
constexpr int kMarkTimeCheck = 4;

// The phases, in order; a step resumes at the one noted.
enum Phase : int32_t {
  kPhaseFlag = 1,
  kPhaseHeld = 2,
  kPhaseDisplay = 3,
  kPhaseLevels = 4,
  kPhaseStack = 5,
  kPhaseXmlTrees = 6,
  kPhaseXmlRoots = 7,
  kPhaseSockets = 8,
  kPhaseClear = 9,
  kPhaseSweep = 10,
};

// A clip's object is walked like a listed one: flagged, then marked.
void MarkClipObject(AsObject* object) {
  if (!object) return;
  object->SetFlag(AsObject::kFlagUnreached);
  GCMarkObject(object);
}

void MarkContextGlobal(SecurityContext* context) {
  if (context) GCMarkObject(context->GetGlobalObject());
}

}  // namespace

bool CorePlayer::CollectionMemoryIsLow() {
  MemoryFigures figures;
  if (!ReadMemoryFigures(&figures)) return false;
  const int64_t engine_free =
      engineContext ? static_cast<int64_t>(engineContext->heap_allocator().FreeBytes()) : 0;
  const int64_t host_free = figures.host_free_bytes > 0 ? figures.host_free_bytes : 0;
  const int64_t free_k = (host_free + engine_free) >> 10;
  if (free_k < collector_.low_memory_k()) return true;
  const int64_t chunks =
      engineContext ? static_cast<int64_t>(engineContext->block_heap().ChunkBytes()) : 0;
  const int64_t in_use_k =
      (static_cast<int64_t>(figures.counter_bytes) + host_free + chunks) >> 10;
  return free_k * collector_.low_memory_divisor() < in_use_k;
}

int64_t CorePlayer::HostFreeBytes() {
  MemoryFigures figures{};
  if (!ReadMemoryFigures(&figures) || figures.host_free_bytes <= 0) return 0;
  return figures.host_free_bytes;
}

// Whether a collection starts or goes on in this step.
bool CorePlayer::CollectionDue() {
  if (collector_.stress()) {
    if (!collector_.in_progress()) collector_.Start();
    return true;
  }
  const uint32_t since = (Now() - collector_.last_time()) & kClockMask;
  const int32_t live = scriptObjects->count();
  if (since > CollectorSchedule::kMaxQuietMs || live > collector_.object_threshold() ||
      collector_.refused()) {
    if (collector_.demanded()) LogDemandedCollection(__LINE__);
    collector_.Start();
    return true;
  }
  const uint32_t creation = engineContext ? engineContext->creation_flags() : 0;
  constexpr uint32_t kDemandFlags = kCreateGcOnDemand | kCreateExtendedClient;
  if (collector_.demanded() && (creation & kDemandFlags) == kDemandFlags) {
    LogDemandedCollection(__LINE__);
    collector_.Start();
    return true;
  }
  if (collector_.in_progress()) return true;
  if (CollectionMemoryIsLow()) {
    low_memory_.Enter();
    if (!collector_.deferrals_used()) {
      collector_.StartForLowMemory();
      return true;
    }
  } else {
    low_memory_.Tick();
  }
  collector_.Abandon();
  return false;
}

void CorePlayer::LogDemandedCollection(int line) {
  PortLog(kLogDebug, "CorePlayer::%s() (%s:%d) player %08" PRIxPTR " demanded gc\n",
          "ScriptGarbageCollection", "player/core/splayer", line,
          reinterpret_cast<uintptr_t>(this));
}

bool CorePlayer::CollectionOverTime(int32_t resume_phase) {
  if (!IsFrameOverTime()) return false;
  collector_.Interrupt(resume_phase);
  return true;
}

void CorePlayer::ScriptGarbageCollection() {
  if (HasScriptFrame() || report_.out_of_memory_fatal() || !scriptObjects ||
      (collector_.frame_passes_used() && !collector_.stress())) {
    return;
  }
  if (!CollectionDue()) return;
  int32_t phase = collector_.in_progress() ? collector_.phase() : kPhaseFlag;
  if (phase == kPhaseFlag) {
    scriptObjects->RestartClearing();
    scriptObjects->MarkAllUnreached();
    for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
      level->script_object.SetFlag(AsObject::kFlagUnreached);
    }
    phase = kPhaseHeld;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseHeld) {
    scriptObjects->MarkHeldObjects();
    phase = kPhaseDisplay;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseDisplay) {
    if (!MarkDisplayTree()) return;
    phase = kPhaseLevels;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseLevels) {
    if (!MarkLevelObjects()) return;
    phase = kPhaseStack;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseStack) {
    for (int32_t i = 0; i < operandStack.count(); ++i) GCMarkValue(operandStack.At(i));
    MarkScriptFrames();
    if (CollectionOverTime(kPhaseStack)) return;
    MarkHeldValues();
    phase = kPhaseXmlTrees;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseXmlTrees) {
    if (!xml_registry_.CollectTrees(this)) {
      collector_.Interrupt(kPhaseXmlTrees);
      return;
    }
    phase = kPhaseXmlRoots;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseXmlRoots) {
    if (!xml_registry_.CollectRoots(this)) {
      collector_.Interrupt(kPhaseXmlRoots);
      return;
    }
    if (CollectionOverTime(kPhaseSockets)) return;
    MarkGlobalObjects();
    phase = kPhaseSockets;
  }
  if (phase == kPhaseSockets) {
    CloseUnreachedSockets();
    phase = kPhaseClear;
    if (CollectionOverTime(phase)) return;
  }
  if (phase == kPhaseClear) {
    if (!scriptObjects->ClearUnreached()) {
      collector_.Interrupt(kPhaseClear);
      return;
    }
    phase = kPhaseSweep;
    if (CollectionOverTime(phase)) return;
  }
  if (!scriptObjects->SweepUnreached()) {
    collector_.Interrupt(kPhaseSweep);
    return;
  }
  FinishCollection();
}

void CorePlayer::FinishCollection() {
  // Level and clip objects flagged but never marked (a level that went)
  // must not stay flagged: a flagged object ignores its releases.
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    level->script_object.ClearFlag(AsObject::kFlagUnreached);
  }
  ReleaseFreeHeapChunks();
  collector_.SetBaseline(Now(), scriptObjects->count());
  collector_.Abandon();
  // What a movie that went gave back shows here.
  if (PortLogEnabled(kLogInfo)) {
    PortLog(kLogInfo, "CorePlayer::FinishCollection() - %d objects live, %" PRId64 " bytes of the heap free\n",
            static_cast<int>(scriptObjects->count()), HeapFreeBytes());
  }
}

int64_t CorePlayer::HeapFreeBytes() {
  int64_t free = HostFreeBytes();
  if (EngineContext* context = engineContext) {
    if (ArenaHeap* pool = context->heap_allocator().heap()) free += static_cast<int64_t>(pool->FreeBytes());
    free += static_cast<int64_t>(context->block_heap().FreeBytes());
    free += static_cast<int64_t>(context->buddy_heap().FreeBytes());
  }
  return free;
}

bool CorePlayer::MarkDisplayTree() {
  CharacterInstance* top = displayList.root();
  int walked = 0;
  for (CharacterInstance* i = top->first_child; i; i = i->NextInSubtree(top)) {
    if (i->timeline) MarkClipObject(&i->timeline->script_object);
    // A field's style sheet lives as long as the field names it.
    if (i->text_field) GCMarkValue(&EditText::Of(i)->style_sheet);
    // An interrupted walk starts again from the first object.
    if (++walked % kMarkTimeCheck == 0 && CollectionOverTime(kPhaseDisplay)) return false;
  }
  auto mark_blocks = [](const ActionBlock* first) {
    for (const ActionBlock* block = first; block; block = block->next) {
      if (block->target) MarkClipObject(&block->target->script_object);
      MarkContextGlobal(block->context);
      // What a call the player makes for an event holds.
      if (block->call) block->call->Mark();
    }
  };
  for (int q = 0; q < DisplayList::kQueueCount; ++q) mark_blocks(displayList.queue(q)->head());
  mark_blocks(call_queue().head());
  for (ParkedRun* run = frames()->parked(); run; run = run->next) {
    for (int q = 0; q < HeldQueues::kCount; ++q) mark_blocks(run->held.head(q));
    MarkContextGlobal(run->context);
  }
  return true;
}

bool CorePlayer::MarkLevelObjects() {
  int walked = 0;
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    MarkClipObject(&level->script_object);
    MarkContextGlobal(level->script_object.security_context());
    if (++walked % kMarkTimeCheck == 0 && CollectionOverTime(kPhaseLevels)) return false;
  }
  for (Movie* movie = movies_.level_list().import_movies(); movie; movie = movie->next_movie) {
    MarkClipObject(&movie->script_object);
    if (++walked % kMarkTimeCheck == 0 && CollectionOverTime(kPhaseLevels)) return false;
  }
  return true;
}

// What the player keeps in values of its own: the interval timers' targets
// and arguments, the host's values, the sounds owed "onSoundComplete", the
// default this, the SharedObjects' listeners, the registered classes, the
// LocalConnections, the playing sounds' objects, the FileManagers with a
// download under way and the arguments accessors.
void CorePlayer::MarkHeldValues() {
  if (intervals_) intervals_->MarkAll();
  for (HostValue* value = *net_.host_handles().values(); value; value = value->next) {
    GCMarkValue(&value->value);
  }
  for (int i = 0; i < SoundCompleteList::kSlots; ++i) GCMarkObject(sound_.complete_list().slot(i));
  GCMarkObject(clips_.default_this());
  net_.shared_objects().MarkListeners();
  clips_.class_registry().MarkClasses();
  if (net_.local_connection()) net_.local_connection()->MarkObjects();
  net_.file_downloads().MarkBusyOwners();
  if (SoundMixer* mixer = engineContext ? engineContext->sound_mixer() : nullptr) {
    mixer->MarkSoundObjects(this);
  }
  GCMarkValue(clips_.arguments_accessor(0));
  GCMarkValue(clips_.arguments_accessor(1));
}

// Every security context's _global; until the security manager lists the
// contexts, those the player knows: the running code's and the caller
// origin's (the levels' and queued actions' were marked with them).
void CorePlayer::MarkGlobalObjects() {
  MarkContextGlobal(net_.script_security().current());
  MarkContextGlobal(net_.script_security().effective());
  MarkContextGlobal(net_.caller_origin_context());
}

void CorePlayer::MarkScriptFrames() {
  frames()->ForEachFrame([](ScriptFrame* frame) {
    // A clip's object (this of a clip's code) is reached through its
    // timeline; GCMarkObject leaves an object that was never flagged.
    GCMarkObject(frame->self);
    GCMarkObject(frame->activation);
    GCMarkObject(frame->callee);
    GCMarkObject(frame->arguments_object);
    for (int32_t i = 0; frame->args && i < frame->arg_count; ++i) GCMarkValue(&frame->args[i]);
    for (int i = 0; frame->registers && i < frame->register_count; ++i) {
      GCMarkValue(&frame->registers[i]);
    }
    if (frame->has_call_registers == 1) {
      for (const AsValue& value : frame->call_registers) GCMarkValue(&value);
    }
    if (AsScopeChain* chain = frame->scope_chain) {
      for (int i = 0; i < chain->count(); ++i) {
        if (AsObjectRef* ref = chain->entry(i)) GCMarkObject(ref->Resolve(true));
      }
    }
  });
  // What the runs set aside keep out of their frames.
  for (ParkedRun* run = frames()->parked(); run; run = run->next) {
    for (const AsValue& value : run->registers) GCMarkValue(&value);
    for (int32_t i = 0; i < run->value_count; ++i) GCMarkValue(&run->values[i]);
  }
}

void CorePlayer::CloseUnreachedSockets() {
  StreamThreadList* streams = StreamThreads();
  for (StreamThread* t = streams ? streams->head() : nullptr; t; t = t->next) {
    XMLSocket::CloseIfUnreached(static_cast<HostSocket*>(t->AsSocket()));
  }
}
