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
  net_.load_queue().set_close_pending(true);
  NoteTeardownStep(TeardownStep::kCloseTimers);
  if (intervals_) intervals_->ClearAll();
  NoteTeardownStep(TeardownStep::kFlushSharedObjects);
  // Runs still unfinished end here without their end: what they changed is
  // not saved.
  if (HasUnfinishedRun()) NoteRunsCut();
  net_.FlushSharedObjects(1);
  net_.CloseSharedObjects();
  NoteTeardownStep(TeardownStep::kDestroyLocalConnection);
  net_.DestroyLocalConnection();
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
  input_.ResetInputFocus();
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
  input_.events().Clear(HeapAllocator());
  NoteTeardownStep(TeardownStep::kCompletePendingCall);
  CompletePendingCall();
  NoteTeardownStep(TeardownStep::kReleaseSavedRegisters);
  for (AsValue& value : savedRegisters) {
    value.Release(ScriptAllocator());
    value = AsValue::Undefined();
  }

  NoteTeardownStep(TeardownStep::kPopFrames);
  DropParkedRuns();
  displayList.script_frames()->PopAllFrames();
  NoteTeardownStep(TeardownStep::kDiscardEvents);
  while (!events_.empty()) DiscardFirstEvent();

  NoteTeardownStep(TeardownStep::kFreeHostHandles);
  host().FreeHostHandles();

  NoteTeardownStep(TeardownStep::kDropOperandStack);
  // The array is made again by the next push.
  operandStack.Destroy();

  NoteTeardownStep(TeardownStep::kDiscardURLRequests);
  ProcessURLRequests(true);
  // What the frame limits kept back goes too.
  net_.DiscardURLRequests();

  NoteTeardownStep(TeardownStep::kResetSecurity);
  net_.ResetSecurityManagers();
  NoteTeardownStep(TeardownStep::kClearTables);
  xml_registry_.Clear();
  clips_.variable_bindings().ClearVariables();
  clips_.variable_bindings().ClearFields();

  NoteTeardownStep(TeardownStep::kDestroyExtendedEvents);
  input_.DestroyExtendedEvents();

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
  net_.load_queue().ClearFrameCounters();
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
  net_.ReleaseCallerOrigin();
  if (AsObject* default_this = clips_.default_this()) {
    default_this->Release(ScriptAllocator());
    clips_.set_default_this(nullptr);
  }
  NoteTeardownStep(TeardownStep::kReleaseFonts);
  movies_.ReleaseFontMovies();

  NoteTeardownStep(TeardownStep::kClearSecurityContexts);
  for (int which = 0; which < 2; ++which) {
    AsValue* accessor = clips_.arguments_accessor(which);
    accessor->Release(ScriptAllocator());
    *accessor = AsValue::Undefined();
  }
  net_.script_security().Clear();

  NoteTeardownStep(TeardownStep::kDestroyTimers);
  // The timers let go of their objects while the objects' pools exist.
  if (intervals_) {
    intervals_->~IntervalTable();
    ::operator delete(static_cast<void*>(intervals_));
    intervals_ = nullptr;
  }
  NoteTeardownStep(TeardownStep::kStopStreams);
  // Loads let go of their objects and loader listeners while those live;
  // so do the checks still waiting in policy files (unanswered), with the
  // URL requests they hold.
  net_.load_queue().CloseStreams(engineContext, this);
  net_.policy_files().Clear();
  NoteTeardownStep(TeardownStep::kReleasePlatformResources);
  ReleasePlatformResources();

  NoteTeardownStep(TeardownStep::kDestroyObjects);
  clips_.class_registry().Clear(ScriptAllocator());
  for (int i = DisplayList::kQueueCount - 1; i >= 0; --i) displayList.queue(i)->Clear();
  DestroyScriptMachine();
  // The level-0 movie lets go of its data and script object before the
  // object list goes.
  movies().level_zero()->Reset();
  movies().level_zero()->owner_player = nullptr;
  displayList.Shutdown();
  movies().level_zero()->display_list = nullptr;
  input_.router().Detach();
  if (scriptObjects) {
    scriptObjects->Destroy();
    scriptObjects->~ObjectList();
    ::operator delete(static_cast<void*>(scriptObjects));
    scriptObjects = nullptr;
  }
  net_.load_queue().ClearBaseURLOverride(ScriptAllocator());

  NoteTeardownStep(TeardownStep::kReleaseNames);
  nameTable.ReleaseCommonNames();
  if (integerNames) {
    integerNames->Clear();
    integerNames->~HashTable();
    ::operator delete(static_cast<void*>(integerNames));
    integerNames = nullptr;
  }
  clips_.variable_bindings().Destroy();

  NoteTeardownStep(TeardownStep::kFreeMimeTypes);
  identity_.Destroy();
  // Contexts still held (by objects the host keeps) must not reach the
  // manager once the player is gone.
  net_.security_manager().DetachAll();
  if (engineContext) engineContext->SetPlayer(nullptr, nullptr);
}

void CorePlayer::StopSounds() {
  host().StopVibrationIfActive();
  StopAllSounds();
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    if (level->GetSoundStreamLoader() && level->load_stream_id != 0) {
      net_.CancelMovieHostStream(level->load_stream_id);
    }
  }
}

void CorePlayer::FreeCaches() {
  if (!engineContext || !engineContext->decode_heap()) return;
  engineContext->PurgeBitmapCache(0);
  displayList.FreeAllCachedEdges();
  ReleaseFreeHeapChunks();
}
