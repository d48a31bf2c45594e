// The settings of one player instance (movie, engine memory, screen, sound,
// cache, logging, movie arguments, preloads), and three pieces of
// process-wide state that travel with them: the device font names, an
// optional custom font movie and the global preload list.
//
// Texts are owned copies made with the port's tracked allocation functions;
// Clear (and the destructor) gives them back.
#ifndef DORVIK_CLIENT_SETTINGS_H_
#define DORVIK_CLIENT_SETTINGS_H_

#include <cstddef>

// A preload movie: entries form a singly linked list in the order added.
struct PreloadEntry {
  explicit PreloadEntry(const char* name);
  // Destroys the entries after this one too.
  ~PreloadEntry();

  PreloadEntry* next;
  char* name;

 private:
  PreloadEntry(const PreloadEntry&) = delete;
  PreloadEntry& operator=(const PreloadEntry&) = delete;
};

// The run-time budget in seconds (MaxSecondsRuntime), shown by Dump.
extern long g_maxSecondsRuntime;

class ClientSettings {
 public:
  enum {
    kMaxScreenWidth = 1024,
    kMaxScreenHeight = 768,
    kStatsNameLimit = 768,   // names of this length or more are refused
    kStatsFinalLimit = 1023  // longest name after "%p" substitution
  };

  ClientSettings();
  ClientSettings(const ClientSettings& other);
  ~ClientSettings();

  void CopyFrom(const ClientSettings& other);
  void Clear();
  void SetFileName(const char* text);
  void AddArgument(const char* name, const char* value);
  void ClearArguments();
  // Adds the entries of a {name: "value", ...} list: the count added, 0 when
  // the text does not open with '{', -1 on a syntax error (entries added
  // before the error stay).
  int ParseArguments(const char* text);
  void SetStatsFile(const char* name);
  void AddPreload(const char* name);
  void SetLogOptions(unsigned bits);
  // 1 when the screen fits 1024 x 768, else 0 after a message on stderr.
  int CheckScreen();
  void Dump();

  // Process-wide.
  static void AddGlobalPreload(const char* name);
  static PreloadEntry* GlobalPreloads();
  static int GlobalPreloadCount();
  static void SetDeviceFontNames(const char* sans, const char* serif, const char* mono);
  static void ResetDeviceFonts();
  static const char* DeviceFontSans();
  static const char* DeviceFontSerif();
  static const char* DeviceFontMono();
  // 0 when loaded, -1 on failure.
  static int LoadCustomFontMovie(const char* path);
  static const unsigned char* CustomFontMovie(long* size);
  static void GlobalCleanup();

  // Fields, in declaration order.
  char* fileName;
  int memoryBlocks;
  int screenWidth;
  int screenHeight;
  int screen_stride;
  int screen_rotate;
  bool screen_update;
  int vorla_quality;
  bool audioEnabled;
  int sound_buffers;
  int sound_sample_rate;
  int sound_channels;
  int sound_bytes_per_channel;
  int sound_samples_per_buffer;
  int soundHwSync;
  int argument_count;
  char** argumentNames;
  char** argumentValues;
  bool master;
  bool captureCache;
  bool useCache;
  bool allowQuit;
  bool allowCrossdomain;
  bool crossDomainChangeFlag;
  int url_cache_blocks;
  int url_cache_aggression_lvl;
  char* htmlCacheStatsFile;
  int htmlCacheWriteInterval;
  int frameBuffer;
  int widgetLoadTimeout;
  int reserved1;  // set at construction only
  int reserved2;  // set at construction only
  bool asynchronousLoad;
  int messageOptions;
  PreloadEntry* preloads;
  int preloadCount;

 private:
  ClientSettings& operator=(const ClientSettings&) = delete;
  void SetDefaults();
  bool AppendArgument(char* name, char* value);
};

// Copies the double-quoted text that starts at text[*position], undoing
// backslash escapes, and moves *position past its closing quote (or to the
// end of the text). A new tracked text, or null when it cannot be allocated.
char* unescapeString(const char* text, int* position);

#endif  // DORVIK_CLIENT_SETTINGS_H_
