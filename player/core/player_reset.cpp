// The three ways of clearing a player, each a fixed list of steps (ORDER
// TEARDOWN, player_teardown.h): CloseAll empties its content (levels,
// timers, the view's movie), Reset also drops every script-side record
// before level 0 is replaced, and Shutdown resets and then lets go of
// everything the player made, before the player is destroyed. What is
// left after Shutdown are the members' own destructors.
#include "player/core/core_player.h"
#include "player/core/interval_table.h"
#include "player/core/player_teardown.h"
#include "player/core/net/stream_thread.h"
#include "player/data/xml_node_lists.h"
#include "player/display/display_list.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"

void CorePlayer::CloseAll() {
  const int32_t was_closing = closing;
  closing = 1;
  loads_.set_close_pending(true);
  NoteTeardownStep(TeardownStep::kCloseTimers);
  if (intervals_) intervals_->ClearAll();
  NoteTeardownStep(TeardownStep::kFlushSharedObjects);
  FlushSharedObjects(1);
  CloseSharedObjects();
  NoteTeardownStep(TeardownStep::kDestroyLocalConnection);
  DestroyLocalConnection();
  NoteTeardownStep(TeardownStep::kHaltFrameTimer);
  HaltFrameTimer();
  NoteTeardownStep(TeardownStep::kCloseView);
  rootMovieLoaded = 0;
  // A player that goes shows nothing more (its surface may be gone).
  if (!destroying) UpdateView(2, false);
  SetVersionVariable(movies().level_zero());
  SetMediaCapabilityVariables();
  NoteTeardownStep(TeardownStep::kClearXmlRegistry);
  xml_registry_.Clear();
  NoteTeardownStep(TeardownStep::kReleaseLevels);
  ReleaseLevels();
  NoteTeardownStep(TeardownStep::kResetFocus);
  ResetInputFocus();
  identity_.set_digest(nullptr, nullptr);
  closing = was_closing;
}

void CorePlayer::Reset() {
  NoteTeardownStep(TeardownStep::kStopSounds);
  StopSounds();
  NoteTeardownStep(TeardownStep::kResetSoftKeys);
  ResetSoftKeysOnReset();
  NoteTeardownStep(TeardownStep::kDeliverFinishedSounds);
  // A player that goes runs no more handlers.
  if (destroying) {
    sound_.complete_list().Clear(ScriptAllocator());
  } else {
    sound_.DeliverFinishedSounds();
  }
  NoteTeardownStep(TeardownStep::kFreeDeviceSounds);
  FreeDeviceSoundsOnReset();

  NoteTeardownStep(TeardownStep::kCloseAll);
  CloseAll();
  NoteTeardownStep(TeardownStep::kFreeCaches);
  FreeCaches();

  NoteTeardownStep(TeardownStep::kDeleteKeyEvents);
  input_events_.Clear(HeapAllocator());
  NoteTeardownStep(TeardownStep::kCompletePendingCall);
  CompletePendingCall();
  NoteTeardownStep(TeardownStep::kReleaseSavedRegisters);
  for (AsValue& value : savedRegisters) {
    value.Release(ScriptAllocator());
    value = AsValue::Undefined();
  }

  NoteTeardownStep(TeardownStep::kPopFrames);
  displayList.script_frames()->PopAllFrames();
  NoteTeardownStep(TeardownStep::kDiscardEvents);
  while (!events_.empty()) DiscardFirstEvent();

  NoteTeardownStep(TeardownStep::kFreeHostHandles);
  FreeHostHandles();

  NoteTeardownStep(TeardownStep::kDropOperandStack);
  // The array is made again by the next push.
  operandStack.Destroy();

  NoteTeardownStep(TeardownStep::kDiscardURLRequests);
  ProcessURLRequests(true);
  // What the frame limits kept back goes too.
  DiscardURLRequests();

  NoteTeardownStep(TeardownStep::kResetSecurity);
  ResetSecurityManagers();
  NoteTeardownStep(TeardownStep::kClearTables);
  xml_registry_.Clear();
  bindings_.ClearVariables();
  bindings_.ClearFields();

  NoteTeardownStep(TeardownStep::kDestroyExtendedEvents);
  DestroyExtendedEvents();

  NoteTeardownStep(TeardownStep::kClearFields);
  report_.set_last_status(0);
  sound_.complete_list().Clear(ScriptAllocator());
  movies_.level_list().ClearImports();
  movies_.level_list().set_load_init_pending(false);
  movies_.level_list().set_load_init_cursor(nullptr);
  clock_.set_catch_up_mode(false);
  clock_.set_frame_skipped(false);
  report_.ClearWork(~0u);
  savedStopFrame = nullptr;
  savedExitFlag = 0;
  scriptSuspended = 0;
  stuckRunCount = 0;
  collector_.Abandon();
  loads_.ClearFrameCounters();
  scriptTime = 0;
  inScript = 0;
}

void CorePlayer::Shutdown() {
  if (shutDown) return;
  shutDown = 1;
  destroying = 1;
  SavePersistentTexts();
  NoteTeardownStep(TeardownStep::kReset);
  Reset();

  NoteTeardownStep(TeardownStep::kReleaseCallerOrigin);
  SecurityContext::Release(callerOriginContext);
  callerOriginContext = nullptr;
  if (defaultThis) {
    defaultThis->Release(ScriptAllocator());
    defaultThis = nullptr;
  }
  NoteTeardownStep(TeardownStep::kReleaseFonts);
  movies_.ReleaseFontMovies();

  NoteTeardownStep(TeardownStep::kClearSecurityContexts);
  argumentsGetter.Release(ScriptAllocator());
  argumentsSetter.Release(ScriptAllocator());
  argumentsGetter = argumentsSetter = AsValue::Undefined();
  security_.Clear();

  NoteTeardownStep(TeardownStep::kDestroyTimers);
  // The timers let go of their objects while the objects' pools exist.
  if (intervals_) {
    intervals_->~IntervalTable();
    ::operator delete(static_cast<void*>(intervals_));
    intervals_ = nullptr;
  }
  NoteTeardownStep(TeardownStep::kStopStreams);
  // Loads let go of their objects and loader listeners while those live.
  loads_.CloseStreams(engineContext, this);
  NoteTeardownStep(TeardownStep::kReleasePlatformResources);
  ReleasePlatformResources();

  NoteTeardownStep(TeardownStep::kDestroyObjects);
  classes_.Clear(ScriptAllocator());
  for (int i = DisplayList::kQueueCount - 1; i >= 0; --i) displayList.queue(i)->Clear();
  DestroyScriptMachine();
  // The level-0 movie lets go of its data and script object before the
  // object list goes.
  movies().level_zero()->Reset();
  movies().level_zero()->owner_player = nullptr;
  displayList.Shutdown();
  movies().level_zero()->display_list = nullptr;
  router_.Detach();
  if (scriptObjects) {
    scriptObjects->Destroy();
    scriptObjects->~ObjectList();
    ::operator delete(static_cast<void*>(scriptObjects));
    scriptObjects = nullptr;
  }
  loads_.ClearBaseURLOverride(ScriptAllocator());

  NoteTeardownStep(TeardownStep::kReleaseNames);
  nameTable.ReleaseCommonNames();
  if (integerNames) {
    integerNames->Clear();
    integerNames->~HashTable();
    ::operator delete(static_cast<void*>(integerNames));
    integerNames = nullptr;
  }
  bindings_.Destroy();

  NoteTeardownStep(TeardownStep::kFreeMimeTypes);
  identity_.Destroy();
  // Requests still waiting in policy files go unanswered.
  policyFiles_.Clear();
  // Contexts still held (by objects the host keeps) must not reach the
  // manager once the player is gone.
  securityManager_.DetachAll();
  if (engineContext) engineContext->SetPlayer(nullptr, nullptr);
}

void CorePlayer::StopSounds() {
  StopVibrationIfActive();
  StopAllSounds();
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    if (level->GetSoundStreamLoader() && level->load_stream_id != 0) {
      CancelMovieHostStream(level->load_stream_id);
    }
  }
}

void CorePlayer::FreeCaches() {
  if (!engineContext || !engineContext->decode_heap()) return;
  engineContext->PurgeBitmapCache(0);
  displayList.FreeAllCachedEdges();
  ReleaseFreeHeapChunks();
}
