// A host for the engine's tests: it hands EI_CreatePlayer a system
// interface whose functions record what the engine tells and asks the host,
// answer as a quiet host would, and let a test come back into the engine
// from inside a host call (on_call).
//
// Host memory comes from the C library in 32 KB units; a test can have the
// host refuse the next requests. Its code page is one byte a character
// (codes 0 to 255 as they are; a wider code becomes '?'). Tables are plain arrays the test may change
// (or drop from the root) before the player is made.
//
// Its functions reach the player's entry points only through the test's
// hooks, so the support library needs nothing of the player.
#ifndef TESTS_SUPPORT_RECORDING_HOST_H_
#define TESTS_SUPPORT_RECORDING_HOST_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "player/host/system_interface.h"
#include "tests/support/persistent_store.h"

class TestClock;

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // The root record over the tables below; the host context to pass is
  // this object.
  SI_Interface* root() { return &root_; }
  void* context() { return this; }
  // Leaves a table out of the root (null pointer).
  void DropTable(int table) { root_.tables[table] = nullptr; }
  // The host's own table (to change slots before the player is made);
  // null for the tables this host does not have.
  SI_Function* Table(int table);
  // Empties one slot.
  void ClearSlot(int table, int slot) {
    if (SI_Function* t = Table(table)) t[slot] = nullptr;
  }
  // The root announces the extension record (its whole size).
  void UseExtension();
  // Fills the image table's slot 2 (SI_DecodeImageSync), empty by default
  // as in the port: the picture is recorded in image_infos, on_call runs
  // (a test serves the picture from there) and decode_sync_result is the
  // answer. Before the player is made.
  void UseSynchronousDecode();
  // Fills the rest of the device-font table (the port's is empty) with a
  // fake font: SI_BeginDeviceText, SI_DrawDeviceText (recorded),
  // SI_EndDeviceText, SI_GetGlyphInfo and SI_GetGlyphBitmap (every code is
  // fake_glyph), SI_GetDeviceFontMetrics and SI_GetDeviceTextWidth
  // (text_width_result, 0: the host cannot measure). Before the player is
  // made.
  void UseDeviceFontFunctions();

  // ---- What the engine did ----
  // SI_GetKeyInput requests: the field's text (8-bit, or UTF-16 units
  // below 256), the length limit and the mode bits.
  struct KeyInputRequest {
    std::string text;
    int32_t max_length;
    uint16_t flags;
  };
  std::vector<KeyInputRequest> key_inputs;
  // Every host function called, by name without the SI_ prefix, in order.
  std::vector<std::string> calls;
  // Extended events the engine registered ("+name") and unregistered
  // ("-name"), in order.
  std::vector<std::string> event_registrations;
  std::vector<int32_t> errors;
  std::vector<int32_t> frame_intervals;
  std::vector<uint16_t> cancelled_streams;
  // The data requests sent: by values (their texts as the host reads
  // them) or by texts, with the request's handle; and the handles of
  // cancelled requests.
  struct DataRequest {
    bool by_values = false;
    std::vector<std::string> texts;
    DataRequestHandle* handle = nullptr;
  };
  std::vector<DataRequest> data_requests;
  std::vector<DataRequestHandle*> cancelled_data_requests;
  int32_t units_taken = 0;      // 32 KB units handed out
  int32_t units_returned = 0;   // blocks given back
  int32_t alloc_requests = 0;
  std::vector<uint16_t> unit_requests;
  struct Command {
    std::string command;
    std::string arguments;
    std::string extra;  // SI_FSCommandEx only
    bool has_extra = false;
  };
  std::vector<Command> fscommands;
  std::vector<Command> fscommands_ex;
  struct Launch {
    std::vector<std::string> items;
    int32_t embedded = 0;
  };
  std::vector<Launch> launches;
  // What SI_GetURL was asked to show, and in which window.
  struct Window {
    std::string url;
    std::string window;
    std::string post_data;
  };
  std::vector<Window> windows;
  // The open records of SI_OpenURLStream, copied (empty texts for null).
  struct StreamOpen {
    int32_t stream = 0;
    std::string protocol;
    std::string host;
    uint16_t port = 0;
    std::string location;
    bool post = false;
    std::string post_data;
    uint32_t post_length = 0;
    bool has_content_type = false;
    std::string content_type;
    bool into_target = false;
    bool into_object = false;
    bool no_input_context = false;
    // An input context was handed over; the second content type and every
    // reserved field were 0.
    bool has_context = false;
    bool reserved_clear = false;
    std::string version;
  };
  std::vector<StreamOpen> stream_opens;
  std::vector<std::string> created_fonts;
  std::vector<uintptr_t> released_fonts;
  std::vector<uintptr_t> selected_fonts;
  std::vector<std::pair<int16_t, int16_t>> transparent_rects;  // xmin, ymin
  // The texts SI_DrawDeviceText was given, and their positions.
  std::vector<std::string> drawn_texts;
  std::vector<std::pair<int32_t, int32_t>> drawn_positions;
  // Their glyph boxes (left, width, top, bottom) and default-colour flags.
  std::vector<std::vector<int32_t>> drawn_boxes;
  std::vector<int32_t> drawn_default_colours;
  // The image service (SI_GetImageInfo, SI_CancelImageRequest; slot 2,
  // SI_DecodeImageSync, is empty as in the port): the pictures handed over
  // (bytes copied) and the requests cancelled.
  struct ImageInfo {
    int32_t image = 0;
    std::vector<uint8_t> data;
  };
  std::vector<ImageInfo> image_infos;
  std::vector<int32_t> cancelled_images;

  // ---- How it answers ----
  // Refuses this many memory requests before handing units out again.
  int32_t refuse_allocs = 0;
  // Refuses a request that would take the units handed out in all past
  // this many, as a device's memory ends (0: no end).
  int32_t unit_limit = 0;
  // What SI_GetFreeMemory answers, the truth about the above: the bytes
  // left under unit_limit, or the most an answer can say without one.
  int32_t FreeBytes() const;
  // A planted answer in its place (-1: none), for a host short of memory
  // whatever it hands out.
  int32_t free_memory = -1;
  // The answers to data requests by values (-1: the host has no such call)
  // and by texts.
  int32_t data_request_values_result = -1;
  int32_t data_request_result = 1;
  int16_t battery_level = 42;
  int32_t fscommand_result = 1;
  int32_t fscommand_ex_result = 1;
  int32_t launch_result = 1;
  // What the text conversions return; with deliver_texts false they hand
  // no text to the setter.
  int32_t convert_result = 1;
  bool deliver_texts = true;
  // The host's code page to UTF-16 (terminator not included); unset, each
  // byte is its own unit.
  std::function<std::vector<uint16_t>(const std::string& bytes)> code_page_to_utf16;
  // SI_GetImageInfo's answer: positive takes the picture (the test then
  // serves it through the image entry points), else the host declines.
  int16_t image_info_result = 0;
  int16_t decode_sync_result = 1;
  // SI_OpenURLStream's answer (non-zero low 16 bits: opened).
  int32_t open_stream_result = 1;
  uint32_t device_capabilities = 152;
  // The fake device font (UseDeviceFontFunctions). A 1-bit glyph repeats
  // bits in every row; a 16-bit glyph has pixel in even columns and the
  // transparent key in odd ones.
  struct FakeGlyph {
    int32_t width = 6;
    int32_t height = 8;
    int32_t depth = 1;
    int32_t advance = 8;
    int32_t origin_x = 0;
    int32_t origin_y = -8;
    uint8_t bits = 0xA8;
    uint16_t pixel = 0xF800;
    uint16_t key = 0x0000;
  };
  FakeGlyph fake_glyph;
  int32_t text_width_result = 0;
  int32_t font_ascent = 9;
  int32_t font_descent = 3;
  int32_t space_width = 4;
  // SI_GetPlatform, SI_GetLanguage (with platform_info) and SI_GetScreenInfo
  // (with screen_info); without, they answer -1 as a host lacking them.
  bool platform_info = false;
  std::string platform_text = "Dorvik";
  std::string language_text = "en";
  bool screen_info = false;
  int16_t screen_width = 320;
  int16_t screen_height = 240;
  int16_t screen_orientation = 0;
  // The host function (by name) inside which the clock moves on by
  // slow_call_ms (needs clock).
  std::string slow_call;
  uint32_t slow_call_ms = 0;
  TestClock* clock = nullptr;
  uint8_t* locked_frame_buffer = nullptr;
  // The host's calendar clock (UTC ms since 1970) and its zone: local time
  // is UTC plus zone_offset_ms (one hour east by default). The locale
  // texts read "date <local ms> style <style>" and "time <local ms>".
  int64_t now_ms = 1700000000000;
  int64_t zone_offset_ms = 3600000;
  // False: the time functions answer 0 (failed).
  bool answer_time = true;
  // Runs at the start of every host function with its name and the
  // handle the engine passed.
  std::function<void(const std::string& name, ZQ_Object* handle)> on_call;

  // The persistent-data table (SI_SetPersistentData and its kin) over this
  // store; by default the host's own. A test may point it at a store that
  // outlives the host before the player is made. The table is in the root
  // only after UsePersistentData (before the player is made).
  PersistentStore* persistent_store = &own_store_;
  void UsePersistentData();
  // Fills the client table's slot 10 (SI_ReadPersistentBlock), empty by
  // default as in the port. Before the player is made.
  void UsePersistentBlocks();

  // The file table over real files (SI_OpenFile and the rest: an absolute
  // path is taken under DORVIK_ROOT when that is set); by default the
  // host's OpenFile answers 1 without a file. Before the player is made.
  void UseFileFunctions();
  // Files opened through the real file table and not closed yet.
  int32_t open_files = 0;
  // Fails every SI_SeekFile to a position at or past this one (-1: none).
  int64_t fail_seek_from = -1;

  // Shared memory (SI_GetSharedMemory, SI_FreeSharedMemory in the
  // persistent-data table): one zero-filled, counted block per size, shared
  // by every host of the process, as the port shares one segment between
  // its players. False: the host has none to give (null).
  bool shared_memory = true;
  // Holders of the process's block of that size (0: none exists).
  static int SharedBlockUsers(uint32_t size);

  // The call counts of one function.
  int Count(const std::string& name) const;
  // Blocks still out with the engine.
  size_t blocks_out() const { return blocks_.size(); }

 private:
  friend struct RecordingHostFunctions;
  static RecordingHost* From(ZQ_Object* handle);
  void Record(const char* name, ZQ_Object* handle);

  SI_Interface root_ = {};
  SI_Function core_[5] = {};
  SI_Function persistent_[7] = {};
  PersistentStore own_store_;
  SI_Function frame_buffer_[16] = {};
  SI_Function url_stream_[7] = {};
  SI_Function device_font_[13] = {};
  SI_Function error_[1] = {};
  SI_Function sound_[14] = {};
  SI_Function system_[31] = {};
  SI_Function client_[13] = {};
  SI_Function file_[5] = {};
  SI_Function image_[3] = {};
  SI_Function text_[2] = {};
  SI_Function key_input_[1] = {};
  SI_InterfaceExtension extension_ = {};
  std::set<void*> blocks_;
  uintptr_t next_font_ = 0x100;
};

#endif  // TESTS_SUPPORT_RECORDING_HOST_H_
