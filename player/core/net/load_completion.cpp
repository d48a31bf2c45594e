// The end of a load: the received bytes settle into the movie's data by
// what they are (EndOfData), then the target hears of the result in the way
// its kind expects (FinishLoad): a movie its data and load events, a Sound
// object onLoad, a script object onData with the text, a target path or
// level the decoded variables, the policy manager its file. A success that
// arrives while a cross-domain policy answer is pending waits for it.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/inflate_record.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/net/stream_thread.h"
#include "player/data/target_path_text.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/security_context.h"

void Movie::EndOfData(LoadRequest* request) {
  // A stream that ended before a movie's signature could be checked is a
  // truncated movie, not data for the clip.
  if (content_type == kContentUndecided && TestMovieFlag(kMovieReceiveBuffer) && receive_bytes >= 3 &&
      DetermineContentType(request) == kContentMoreData) {
    FailCorrupt();
  }
  int32_t total = data_length;
  switch (content_type) {
    case kContentUndecided: {
      uint8_t* bytes = nullptr;
      if (TestMovieFlag(kMovieReceiveBuffer)) {
        SetMovieFlag(kMovieReceiveBuffer, false);
        if (receive_bytes > 0) {
          bytes = receive_buffer;
          total = receive_bytes;
        } else {
          FreeBlock(receive_buffer);
          total = 0;
        }
        receive_buffer = nullptr;
        receive_bytes = 0;
      } else if (data_buffer) {
        bytes = data_buffer;
        total = data_buffer_length;
        data_buffer = nullptr;
        data_buffer_length = data_buffer_capacity = 0;
      } else {
        total = data_length;
      }
      if (bytes) {
        const uint8_t* old = reader.data();
        if (old && old != bytes && TestMovieFlag(kMovieOwnsData)) {
          FreeBlock(const_cast<uint8_t*>(old));
        }
        reader.Rebase(bytes, total, reader.lower_limit());
        SetMovieFlag(kMovieOwnsData, true);
        data_length = total;
        total_length = total;
      }
      reader.Seek(0);
      break;
    }
    case kContentSound:
    case kContentMp3Stream:
      if (sound_loader && sound_status) {
        total = owner_player ? owner_player->sound().EndStreamSoundInput(this) : total;
      } else {
        WrapDeviceSound();
      }
      break;
    default:
      break;
  }
  if (content_type == kContentSwf && data_length > 0) total = data_length;
  if (expected_total < 1) {
    SetExpectedTotal(total);
    int32_t capacity = 0;
    if (content_type == kContentUndecided && total > 0) PrepareReceiveBuffer(total, &capacity);
  }
  if (content_type == kContentSwf && TestMovieFlag(kMovieConfirmedSwf) &&
      !TestMovieFlag(kMovieValidated)) {
    const uint8_t* bytes = reader.data();
    if (!bytes || data_length < kSwfHeaderBytes ||
        ValidateSwf(bytes, static_cast<size_t>(data_length), nullptr, 0) == 0) {
      FailCorrupt();
    } else if (load_flags & kRequestAttachment) {
      FailAttachment();
    }
    SetMovieFlag(kMovieValidated, true);
  }
  (void)request;
}

void Movie::FinishLoad(bool success, int swf_version) {
  CorePlayer* p = owner_player;
  const bool tearing_down = !p || p->IsBeingDestroyed();
  if (TestMovieFlag(kMovieAwaitingPolicy) && success && !tearing_down) {
    SetMovieFlag(kMovieCompletionDeferred, true);
    return;
  }
  if (inflate) {
    InflateRecord::Destroy(inflate);
    inflate = nullptr;
  }
  Allocator* small = p ? p->ScriptAllocator() : nullptr;
  if (TestMovieFlag(kMoviePolicyFileLoad)) {
    if (p) {
      // The policy files judge the site, the type and the document.
      StreamThreadList* list = p->StreamThreads();
      StreamThread* closed = list ? list->FindClosed(static_cast<uint32_t>(load_stream_id)) : nullptr;
      LoadRequest* request = closed ? closed->AsLoadRequest() : nullptr;
      char* text = CopyLoadedBytes(small);
      p->DeliverPolicyFile(&requested_url, &url, success, text, request);
      if (text) small->Free(text);
    }
    owner_player = nullptr;
    DestroyDataMovie(this);
    return;
  }
  const int target_type = data_target.GetType();
  const bool no_target = target_type == AsValue::kTypeUndefined || target_type == AsValue::kTypeNull;
  if (no_target && CarriesData()) {
    // A carrier whose target is gone delivers nothing; it goes with its
    // load all the same.
    DestroyDataMovie(this);
    return;
  }
  if (no_target) {
    if (success) {
      if (TestMovieFlag(kMovieImportLibrary) && !sound_loader) {
        RunToFrame(frame_count);
      } else {
        clip_actions.Fire(kClipFlagData, 0, 0, true, nullptr);
      }
    }
    if (!tearing_down && sound_object) {
      if (AsObject* sound = sound_object->Resolve(true)) {
        p->operandStack.PushBoolean(success);
        p->CallMethodToEnd(sound, "onLoad", 1);
      }
    }
    if (!success) {
      if (TestMovieFlag(kMovieImportLibrary) && !sound_loader) SetMovieFlag(kMovieLibraryFailed, true);
      return;
    }
    if (!TestMovieFlag(kMovieFirstFrameShown) && !TestFlag(kTimelineLoadFired)) {
      clip_actions.Fire(kClipFlagLoad, 0, 0, true, nullptr);
    }
    SetMovieFlag(kMovieLoadCompleted, true);
    return;
  }
  if (p) DeliverLoadedData(success, swf_version);
  // The carrier goes, and with it the data and its hold on the target.
  DestroyDataMovie(this);
}

void Movie::DeliverLoadedData(bool success, int swf_version) {
  CorePlayer* p = owner_player;
  Allocator* small = p->ScriptAllocator();
  const bool has_data = reader.data() && data_length > 0;
  if (AsObject* object = data_target.GetObject()) {
    AsValue argument = AsValue::Undefined();
    if (success && !has_data) {
      // A completed load of nothing (an empty file, a body of length 0) is
      // an empty text, not a failure.
      argument.SetCString(small, "", swf_version, 1);
    } else if (success) {
      // The text is made within the heap's room for outside data: one the
      // heap cannot take fails the load, as a failed network load does.
      OutsideParse room(p);
      // Old movies read the bytes as they came, in the host code page.
      const bool old_movie = swf_version < 6;
      char* text = old_movie ? CopyLoadedBytes(small) : GetLoadedText(false);
      // The bytes are not read again: they make room for the text's use.
      ReleaseData();
      const int host_page = old_movie ? p->PlatformCodePage() : 0;
      if (text) argument.SetCString(small, text, swf_version, old_movie ? (host_page ? host_page : 1) : 0);
      if (text) small->Free(text);
      if (!room.HasRoom()) {
        PortLog(kLogError, "Movie::DeliverLoadedData() the text of %s does not fit the heap: the load fails\n",
                url.full_text().c_str());
        argument.Release(small);
      }
    }
    if (p->IsBeingDestroyed()) {
      argument.Release(small);
      return;
    }
    p->PushValue(&argument);
    // Actions that did not finish leave their result to drop later.
    if (!p->CallMethodToEnd(object, "onData", 1)) {
      p->SetPendingCallCompletion(1, nullptr, nullptr, nullptr);
    }
    return;
  }
  if (!success) return;
  Timeline* clip = nullptr;
  if (data_target.GetType() == AsValue::kTypeString) {
    char* path = p->ValueToString(&data_target);
    if (path && p->movies().level_zero()->own_instance) {
      clip = p->FindTarget(p->movies().level_zero(), path, false);
    }
    if (!clip && path) {
      // A clip of a level that went is no reason to write into the level.
      const int32_t level = LoadTargetLevel(path, swf_version, nullptr);
      if (level >= 0) clip = p->movies().FindOrLoadLevel(level);
    }
    if (path) small->Free(path);
  } else {
    clip = p->movies().FindOrLoadLevel(p->ValueToInt(&data_target));
  }
  if (!clip) return;
  if (!clip->script_object.security_context()) {
    clip->script_object.SetSecurityContext(script_object.security_context());
  }
  char* text = swf_version < 6 ? CopyLoadedBytes(small) : GetLoadedText(false);
  ReleaseData();
  if (text) {
    p->DecodeURLVariables(clip, text, swf_version);
    small->Free(text);
  }
  clip->clip_actions.Fire(kClipFlagData, 0, 0, true, nullptr);
}

char* Movie::CopyLoadedBytes(Allocator* allocator) const {
  const uint8_t* bytes = reader.data();
  if (!allocator || !bytes || data_length <= 0) return nullptr;
  char* text = static_cast<char*>(allocator->Alloc(static_cast<size_t>(data_length) + 1));
  if (!text) return nullptr;
  memcpy(text, bytes, static_cast<size_t>(data_length));
  text[data_length] = '\0';
  return text;
}

void Movie::FinishWhenAllowed(bool allowed) {
  SetMovieFlag(kMovieAwaitingPolicy, false);
  if (TestMovieFlag(kMovieLoadCompleted)) return;
  CorePlayer* p = owner_player;
  const int version = p ? p->GetActiveSwfVersion() : GetSwfVersion();
  if (!allowed) {
    FinishLoad(false, version);
    return;
  }
  if (TestMovieFlag(kMovieCompletionDeferred)) {
    SetMovieFlag(kMovieCompletionDeferred, false);
    FinishLoad(true, version);
  }
}
