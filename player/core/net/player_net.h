// The player's network and security side: the URL-request and load queue,
// the policy files, the security manager and the running code's security
// contexts, the SharedObjects, the LocalConnection manager, the file
// downloads, the records handed to the host's data-request functions, the
// pictures the host decodes, and the page or program the host says calls
// into the movie. The player holds it by value; the operations the rest of
// the engine knows by name stay the player's and hand their work on here.
#ifndef PLAYER_CORE_NET_PLAYER_NET_H_
#define PLAYER_CORE_NET_PLAYER_NET_H_

#include <cstdint>

#include "player/core/net/file_download_list.h"
#include "player/core/net/host_handle_lists.h"
#include "player/core/net/image_request_list.h"
#include "player/core/net/load_queue.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/script_security.h"
#include "player/data/security_manager.h"
#include "player/data/shared_object_manager.h"

class Allocator;
class AsObject;
struct AsValue;
class CorePlayer;
class LoadRequest;
class LocalConnectionManager;
class Movie;
class SecurityContext;
class PlayerEvent;
class Timeline;

class PlayerNet {
 public:
  // url_allocator: the base URL's (the engine context's small objects).
  PlayerNet(CorePlayer* player, Allocator* url_allocator);
  PlayerNet(const PlayerNet&) = delete;
  PlayerNet& operator=(const PlayerNet&) = delete;

  // ---- Its parts ----
  LoadQueue& load_queue() { return loads_; }
  const LoadQueue& load_queue() const { return loads_; }
  PolicyFileManager& policy_files() { return policy_files_; }
  SecurityManager& security_manager() { return security_manager_; }
  SharedObjectManager& shared_objects() { return shared_objects_; }
  // The FileManager objects and their downloads (file_manager.cpp).
  FileDownloadList& file_downloads() { return file_downloads_; }
  // The LocalConnection manager, made and attached on the first
  // LocalConnection call, destroyed by the reset (local_connection_player.cpp).
  LocalConnectionManager* local_connection() const { return local_connection_; }
  HostHandleLists& host_handles() { return handles_; }
  ImageRequestList& image_requests() { return image_requests_; }
  ScriptSecurity& script_security() { return security_; }
  const ScriptSecurity& script_security() const { return security_; }

  // ---- Loads (load_request.cpp, load_stream_handlers.cpp) ----
  void CancelMovieStreams(Movie* movie);
  // A level or clip is its asker's while a movie load is on its way into
  // it: the asker of such a load into the level (level > 0) or the clip
  // (the level's root for a level) whose movie the caller's code may not
  // reach; null when there is none.
  SecurityContext* PendingAskerBeyond(SecurityContext* caller, int32_t level, Timeline* clip);
  // The load takes its level or clip as it attaches: every earlier load
  // on its way there ends unheard, its stream cancelled (one that has a
  // movie there ends as that movie is replaced). False, ending nothing,
  // when a later load is on its way there: that one took it.
  bool TakeLoadTarget(LoadRequest* load, int32_t level, Timeline* clip);
  // A movie goes: unless another movie plays with its security context,
  // the requests its code queued, its data loads without a target yet and
  // its LocalConnection messages are let go, unheard (gone_movie_work.cpp).
  void ReleaseWorkOf(Movie* movie);
  // Cancels the host stream that fed a movie while it is still open: not
  // when its load request cancelled it already or the host closed it, nor
  // when the request is gone (its end ended the stream).
  void CancelMovieHostStream(int32_t stream_id);
  void ReleaseLoadStream(LoadRequest* request);
  // A carrier movie for a data load, holding the target value.
  Movie* MakeDataMovie(const AsValue* target);
  // "onLoadInit" of every movie whose first frame ran, to its loader; and
  // of one movie.
  void BroadcastLoadInit();
  void DeliverLoadInit(Movie* movie);

  // ---- Bounds of outside data (player_net.cpp) ----
  // The most bytes one load may bring in to be kept, and the most of one
  // policy file: the port's settings for this player, asked once.
  int32_t LoadSizeLimit();
  int32_t PolicyFileSizeLimit();

  // ---- URL requests (url_request_servicing.cpp, url_variables.cpp) ----
  void ServiceURLRequests();
  // Releases every queued request unstarted.
  void DiscardURLRequests();
  // onData(undefined) of an object (a failed or refused data load).
  void CallOnDataUndefined(AsObject* object);
  // Loaded variables text with %XX escapes decoded, then converted from the
  // host code page to UTF-8.
  char* DecodeLoadedVariables(Allocator* allocator, const char* text);

  // ---- Security contexts (security_contexts.cpp, url_access.cpp) ----
  // The context of a URL being loaded before its data tells more: local
  // files as local-with-file, the domains of old movies, and version 5 for
  // a context new to the URL. One reference, or null.
  SecurityContext* ContextOfLoadURL(const char* url);
  // The context a new _global of the context's domain is built under: one
  // that shares the context's domains, so that the class library's
  // functions run as the code of the domain that calls them. One reference
  // the caller's, or null.
  SecurityContext* PrivilegedContextOf(SecurityContext* context);
  // Whether a context's sandbox is local-trusted.
  bool IsLocalTrusted(SecurityContext* context);
  // The security manager's contexts and the policy-file manager.
  void ResetSecurityManagers();
  // The kind of the URL a context was made for (URL::kHttp...), -1 when
  // unknown; and that URL's text (null when unknown).
  int32_t SecurityContextURLKind(SecurityContext* context);
  const char* SecurityContextURL(SecurityContext* context);
  // The page or program the host says calls into the movie: the kind (0 a
  // URL, 1 the host itself, 2 unknown) and, for a URL, its context
  // (retained; the previous one is released).
  void SetHostCallerOrigin(int32_t kind, SecurityContext* origin);
  int32_t caller_origin_kind() const { return caller_origin_kind_; }
  SecurityContext* caller_origin_context() const { return caller_origin_context_; }
  // The origin's context is let go (the kind stays).
  void ReleaseCallerOrigin();

  // ---- Each frame and the reset (policy_checks.cpp,
  // local_connection_player.cpp, shared_object_player.cpp) ----
  void StepPolicyFiles();
  // Null only without memory.
  LocalConnectionManager* EnsureLocalConnection();
  void PollLocalConnection();
  void DestroyLocalConnection();
  void FlushSharedObjects(int mode);
  void CloseSharedObjects();
  void DeliverSharedObjectStatus(PlayerEvent* event);

 private:
  CorePlayer& player_;
  // In the order the player made them when they were its own members: the
  // contexts the script security holds are let go before their manager.
  PolicyFileManager policy_files_;
  SecurityManager security_manager_;
  SharedObjectManager shared_objects_;
  FileDownloadList file_downloads_;
  LocalConnectionManager* local_connection_ = nullptr;
  LoadQueue loads_;
  ScriptSecurity security_;
  HostHandleLists handles_;
  ImageRequestList image_requests_;
  SecurityContext* caller_origin_context_ = nullptr;
  int32_t caller_origin_kind_ = 1;
  int32_t load_size_limit_ = 0;  // 0 until asked
  int32_t policy_file_size_limit_ = 0;
};

#endif  // PLAYER_CORE_NET_PLAYER_NET_H_
