// HTTPCacheObject: the process-wide HTTP cache of the player's requests
// (built with the HTTP cache).
#ifndef DORVIK_NET_HTTP_CACHE_OBJECT_H_
#define DORVIK_NET_HTTP_CACHE_OBJECT_H_

class HTTPCacheObject {
 public:
  // blocks: the cache size in 32 KB blocks (0: no cache).
  static void GlobalInit(int blocks, int aggression);
  static void GlobalCleanup();
  // The process's cache, null when caching is off.
  static HTTPCacheObject* GetGlobalInstance();

 private:
  HTTPCacheObject() = delete;
};

#endif  // DORVIK_NET_HTTP_CACHE_OBJECT_H_
