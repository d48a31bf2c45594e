/*
 * Runs a player inside a block of memory the driver allocates, with a recording host around it and
 * a pixel buffer it paints into. The constructor sets up the log, host, player and display. Load
 * hands over a whole movie, while OpenStream and DeliverStream feed one in pieces. Step then plays
 * a frame, and ServeStreams and ServeImages answer what the host recorded as requested. After most
 * operations SyncRecord copies the host's counters and errors into the record that callers read.
 */
#include "tests/support/engine/engine_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/device_font_movie.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/wide_text.h"
#include "dorvik/system_interface/port_services.h"
#include "player/core/core_player.h"
#include "player/core/net/host_socket_list.h"
#include "player/core/movies/movie.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/platform_player.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/scripted_url_request.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"
#include "tests/support/trace_lines.h"

namespace enginetest {

namespace {

constexpr const char* kLogFile = "/engine_driver.log";

IntRect ToIntRect(const EI_Rect& r) { return IntRect{r.xmin, r.xmax, r.ymin, r.ymax}; }

}  // namespace

// An early return below leaves the driver without a player, and the methods that need one then
// report failure or do nothing. root_ is taken from own_root_ and clock_ from root_, so the
// members must be declared in that order.
EngineDriver::EngineDriver(const DriverOptions& options)
    : options_(options),
      own_root_(options.root ? nullptr : new TempDeviceRoot),
      root_(options.root ? options.root : own_root_.get()),
      clock_(options.frozen_clock ? new TestClock(*root_, 100000) : nullptr),
      pixels_(static_cast<size_t>(options.width) * options.height, options.initial_pixel) {
  // Script traces go to a private log under the device root that the
  // driver reads back, through the port as the player's do.
  DorvikPortInterface::Install();
  DorvikDebug::ResetForTest();
  if (options_.trace_log) DorvikDebug::SetLogFileName(kLogFile, false);
  // Only when the port really opened the file is log_path_ set. Otherwise it stays empty and
  // ReadLog returns nothing.
  if (options_.trace_log && DorvikDebug::LogStream() != stderr) {
    log_path_ = root_->Path(kLogFile);
    DorvikDebug::SetTimestampPrefix(false);
    DorvikDebug::SetDisplayMask(kDebugScriptTrace | options_.log_mask);
  } else if (!options_.trace_log) {
    DorvikDebug::SetDisplayMask(0);
  }
  // The player takes its size as 32 bits, so a larger value is refused instead of being cut off by
  // the cast below.
  if (options_.engine_bytes > UINT32_MAX) return;
  block_ = static_cast<char*>(std::aligned_alloc(64, options_.engine_bytes));
  if (!block_) return;
  // A negative fill leaves the block as the allocator returned it. Otherwise the low byte is used,
  // so 0x1FF fills with 0xFF.
  if (options_.block_fill >= 0) std::memset(block_, options_.block_fill & 0xFF, options_.engine_bytes);
  host_.unit_limit = options_.host_unit_limit;
  if (options_.synchronous_image_decode) host_.UseSynchronousDecode();
  if (options_.persistent_store) host_.persistent_store = options_.persistent_store;
  host_.UsePersistentData();
  if (options_.tcp_sockets) {
    tcp_sockets_ = std::make_unique<TcpSocketTable>();
    host_.root()->tables[kSiSocket] = tcp_sockets_->table();
  }
  // Runs after the host's own setup and before the player exists, so its changes override the
  // defaults and are in place when the player is created.
  if (options_.prepare_host) options_.prepare_host(&host_);
  handle_ = EI_CreatePlayer(block_, static_cast<uint32_t>(options_.engine_bytes), host_.context(),
                            host_.root(), options_.creation_flags);
  if (!handle_) return;
  player_ = handle_->player;
  if (options_.collector_schedule) player_->collector().set_stress(false);
  // A player without a raster is given up at once. The pointers are cleared so that the destructor
  // doesn't destroy it a second time.
  if (!player_->display_list()->raster()) {
    EI_DestroyPlayer(handle_);
    handle_ = nullptr;
    player_ = nullptr;
    return;
  }
  // What a host does with its display buffer: hands it in, shows the
  // whole buffer, sets the quality.
  const EI_PlayerFunctions* entry = handle_->interface->player;
  // The player paints straight into pixels_, which Pixel and WritePng read. A row is width * 2
  // bytes and passed as 16 bits, so the width must stay below 32768.
  entry->SetDisplayBuffer(handle_, reinterpret_cast<uint8_t*>(pixels_.data()),
                          static_cast<uint16_t>(options_.width),
                          static_cast<uint16_t>(options_.height),
                          static_cast<uint16_t>(options_.width * 2));
  // The stage's scale mode and alignment, as a host sets them through its
  // scripting table.
  const EI_ScriptingFunctions* scripting = handle_->interface->scripting;
  // One value packs both settings: the low four bits are the scale mode and the rest the
  // alignment, so 0x12 gives mode 2 and alignment 1.
  scripting->SetScaleMode(handle_, static_cast<int32_t>(options_.scale_flags & 0xF));
  scripting->SetStageAlign(handle_, static_cast<int32_t>(options_.scale_flags >> 4));
  entry->SetQuality(handle_, options_.antialias_level);
  const EI_Rect display = {0, static_cast<int16_t>(options_.width), 0,
                           static_cast<int16_t>(options_.height)};
  entry->SetDisplayRect(handle_, &display);
  if (options_.device_fonts) GiveDeviceFonts();
  SyncRecord();
}

void EngineDriver::GiveDeviceFonts() {
  // As ClientObject::Initialize does it.
  const unsigned char* font = nullptr;
  const long size = GetDeviceFontMovie(&font);
  const EI_FontFunctions* fonts = handle_->interface->font;
  // Without a font movie or the font entry points the player simply keeps going without device
  // fonts.
  if (!font || size <= 0 || !fonts) return;
  fonts->SetVectorFontData(handle_, font, static_cast<uint32_t>(size));
  const WideText sans(ClientSettings::DeviceFontSans());
  const WideText serif(ClientSettings::DeviceFontSerif());
  const WideText mono(ClientSettings::DeviceFontMono());
  fonts->SetDeviceFontNames(handle_, sans.record(), serif.record(), mono.record());
}

EngineDriver::~EngineDriver() {
  // The player goes first, because it was created in block_ and uses the host's tables. The
  // driver's own reference to the security context follows, and the block is freed after both.
  if (handle_) EI_DestroyPlayer(handle_);
  SecurityContext::Release(security_);
  std::free(block_);
  DorvikDebug::ResetForTest();
}

// Ends the player early but keeps the record readable. The block stays allocated until the
// destructor, which finds a null handle and skips the player.
void EngineDriver::DestroyPlayer() {
  if (handle_) EI_DestroyPlayer(handle_);
  handle_ = nullptr;
  player_ = nullptr;
  SyncRecord();
}

// Callers see record_, not host_, so an operation that may change these values has to end with
// this call for them to show.
void EngineDriver::SyncRecord() {
  record_.errors.assign(host_.errors.begin(), host_.errors.end());
  record_.host_units_taken = host_.units_taken;
  record_.host_units_returned = host_.units_returned;
}

int EngineDriver::ServeStreams(const std::map<std::string, std::vector<uint8_t>>& bodies) {
  return ServeStreams(bodies, {});
}

// Answers each recorded open once, in order, and returns how many bodies were delivered in full.
// An open without a body is used up too, so a later call with more bodies won't retry it.
int EngineDriver::ServeStreams(const std::map<std::string, std::vector<uint8_t>>& bodies,
                               const std::map<std::string, StreamReply>& replies) {
  int served = 0;
  // The size is read again on each turn, so streams opened by the player while it takes data are
  // answered in the same call.
  while (streams_answered_ < host_.stream_opens.size()) {
    // Copied, because calls into the player may add opens and move the vector's elements.
    const RecordingHost::StreamOpen open = host_.stream_opens[streams_answered_++];
    const EI_Interface* entries = entry_points();
    if (!entries || !entries->url_stream) continue;
    const EI_URLStreamFunctions* streams = entries->url_stream;
    const uint16_t id = static_cast<uint16_t>(open.stream);
    auto it = bodies.find(open.protocol + open.host + open.location);
    if (it == bodies.end() && open.protocol == "file://" && open.host.empty()) {
      // The engine opens a local file by its path without the leading
      // slash; the port answers with the whole URL.
      it = bodies.find(open.protocol + "/" + open.location);
    }
    if (it == bodies.end()) {
      streams->CloseURLStream(handle_, id, 0, 404);
      continue;
    }
    const std::vector<uint8_t>& body = it->second;
    const auto reply_it = replies.find(it->first);
    const StreamReply reply = reply_it != replies.end() ? reply_it->second : StreamReply();
    // The length, as a host that knows it (a file, an HTTP reply with a
    // Content-Length) reports it; without it the movie grows as data comes.
    const std::string length = std::to_string(body.size());
    const char* names[2];
    const char* values[2];
    uint16_t count = 0;
    if (reply.announced) {
      names[count] = "Content-Length";
      values[count++] = length.c_str();
    }
    if (reply.content_type) {
      names[count] = "Content-Type";
      values[count++] = reply.content_type;
    }
    const EI_URLStreamHeaders headers = {count, names, values};
    int16_t ok = 0;
    EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(handle_, id, &headers, &ok);
    // The final location (no redirection here), which the player checks
    // before it takes the data, as the port reports it.
    const std::string& url = it->first;
    // Each byte becomes one UTF-16 unit, so url.size() is the right length in both encodings.
    const std::u16string wide(url.begin(), url.end());
    const bool utf16 = (options_.creation_flags & kCreateUTF16HostStrings) != 0;
    const EI_Text location = {utf16 ? static_cast<const void*>(wide.c_str()) : url.c_str(),
                              utf16 ? uint16_t{kTextUTF16} : uint16_t{kTextCodePage},
                              static_cast<uint32_t>(url.size())};
    streams->SetURLStreamLocation(handle_, id, &location, 1);
    size_t sent = 0;
    // Each write returns the buffer for the next piece. With a capacity of 4096, a body of 10000
    // bytes goes in pieces of 4096, 4096 and 1808. A null or empty buffer ends the transfer early.
    while (room && room->buffer && sent < body.size()) {
      const size_t n = std::min<size_t>(room->capacity, body.size() - sent);
      if (n == 0) break;
      std::memcpy(room->buffer, body.data() + sent, n);
      room->length = static_cast<uint32_t>(n);
      sent += n;
      room = streams->WriteURLStreamData(handle_, id, room);
    }
    // An empty body counts as whole. With close_ok unset the stream is closed as failed after all
    // its data, yet still counts as served.
    const bool whole = sent == body.size();
    streams->CloseURLStream(handle_, id, whole && reply.close_ok ? 1 : 0, 200);
    if (whole) ++served;
  }
  SyncRecord();
  return served;
}

int EngineDriver::ServeImages(const HostPicture& picture,
                              std::vector<EI_ImageDestination>* destinations) {
  const EI_Interface* entries = entry_points();
  int served = 0;
  while (images_served_ < host_.image_infos.size()) {
    const int32_t image = host_.image_infos[images_served_++].image;
    if (!entries || !entries->image) break;
    // Counted before the outcome is known, so failed pictures and those without a buffer are
    // included in the result.
    ++served;
    if (picture.fail) {
      entries->image->ImageComplete(handle_, image, 1);
      continue;
    }
    const EI_ImageRequest request = {picture.width, picture.height, picture.alpha, picture.scale};
    EI_ImageDestination* d = entries->image->GetImageBuffer(handle_, image, &request);
    // A missing buffer is recorded as an empty entry, so the list keeps one entry for each request
    // not told to fail.
    if (destinations) destinations->push_back(d ? *d : EI_ImageDestination{0, nullptr, 0});
    if (!d || !d->pixels) continue;
    for (int32_t y = 0; y < picture.height; ++y) {
      // Rows are stepped by the buffer's own line length, which may be more than the picture's
      // width needs.
      uint8_t* row = d->pixels + static_cast<size_t>(y) * d->bytes_per_line;
      for (int32_t x = 0; x < picture.width; ++x) {
        const uint32_t c = picture.color ? picture.color(x, y) : 0xFF000000u;
        if (d->format == kImageARGB8888) {
          std::memcpy(row + 4 * x, &c, 4);
        } else {
          // Packs ARGB into 5, 6 and 5 bits by dropping low bits: 0xFFFF8040 becomes 0xF800 |
          // 0x0400 | 0x0008 = 0xFC08.
          const uint16_t v = static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) |
                                                   ((c >> 3) & 0x001F));
          std::memcpy(row + 2 * x, &v, 2);
        }
      }
    }
    entries->image->ImageComplete(handle_, image, 0);
  }
  return served;
}

const EI_Interface* EngineDriver::entry_points() const {
  return handle_ ? handle_->interface : nullptr;
}

const HostRecord& EngineDriver::host() const { return record_; }
CorePlayer* EngineDriver::player() const { return player_; }
DisplayList* EngineDriver::display_list() const {
  return player_ ? player_->display_list() : nullptr;
}

bool EngineDriver::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Load(bytes);
}

bool EngineDriver::Load(const std::vector<uint8_t>& movie) {
  if (!player_ || movie.empty() || movie.size() > INT32_MAX) return false;
  movie_ = movie;
  // The host's hand-over: the player copies the movie (copy mode 1), as the
  // port does with a buffer it frees afterwards.
  // The URL in the host's encoding (its bytes widened for a UTF-16 host).
  const std::u16string wide(options_.movie_url.begin(), options_.movie_url.end());
  const bool utf16 = (options_.creation_flags & kCreateUTF16HostStrings) != 0;
  const EI_Text url = {utf16 ? static_cast<const void*>(wide.c_str()) : options_.movie_url.c_str(),
                       utf16 ? uint16_t{kTextUTF16} : uint16_t{kTextCodePage},
                       static_cast<uint32_t>(options_.movie_url.size())};
  const int32_t set = handle_->interface->player->SetSWFBuffer(
      handle_, &url, movie_.data(), static_cast<uint32_t>(movie_.size()), 0, 1, kLocationURL);
  Movie& level = *player_->movies().level_zero();
  // Copied before the check, so that errors reported for a rejected movie are visible to the
  // caller.
  SyncRecord();
  if (set != 1 || level.swf_version <= 0) return false;
  // The player's context for the movie's URL; a driver of its own only when
  // the player gave none, so that its actions queue.
  if (!security_) {
    security_ = level.script_object.security_context();
    if (security_) {
      // The destructor releases security_, so the driver needs a reference of its own. A later
      // Load keeps this same context.
      security_->AddRef();
    } else {
      security_ = new SecurityContext(&domain_, &domain_, level.GetSwfVersion());
    }
  }
  level.script_object.SetSecurityContext(security_);
  SyncRecord();
  return true;
}

bool EngineDriver::OpenStream(const std::vector<uint8_t>& movie, int32_t announced) {
  // Four bytes are the least that can be accepted, since movie_[3] is read below.
  if (!player_ || movie.size() < 4 || movie.size() > INT32_MAX) return false;
  movie_ = movie;
  stream_sent_ = 0;
  Movie& level = *player_->movies().level_zero();
  level.load_stream_id = 1;  // fed by the stream until the load completes
  player_->movies().MarkMovieSet();
  // The header's version byte: the movie's own is not known before it.
  if (!security_) security_ = new SecurityContext(&domain_, &domain_, movie_[3]);
  level.script_object.SetSecurityContext(security_);
  return StreamHeaders(announced);
}

bool EngineDriver::StreamHeaders(int32_t announced) {
  if (!player_) return false;
  Movie& level = *player_->movies().level_zero();
  // As the host's headers entry: the receive buffer for the length, then the
  // length itself when one was given.
  stream_room_ = level.PrepareReceiveBuffer(announced, &stream_capacity_);
  // Zero or a negative length means unknown, and no total is set.
  if (announced > 0) level.SetExpectedTotal(announced);
  return stream_room_ != nullptr;
}

// Sends up to n bytes, limited by the room offered and the bytes left: n = 1000 with room for 512
// and 300 left sends 300. True means that the player offered room for more, not that movie bytes
// remain.
bool EngineDriver::DeliverStream(int32_t n) {
  if (!player_ || !stream_room_) return false;
  // A movie that was emptied ended the stream (the host is told to cancel
  // it): the room it handed out is gone.
  if (player_->movies().level_zero()->load_stream_id == 0) {
    stream_room_ = nullptr;
    stream_capacity_ = 0;
    return false;
  }
  const size_t left = movie_.size() - stream_sent_;
  if (n > stream_capacity_) n = stream_capacity_;
  if (static_cast<size_t>(n) > left) n = static_cast<int32_t>(left);
  if (n <= 0) return false;
  std::memcpy(stream_room_, movie_.data() + stream_sent_, static_cast<size_t>(n));
  stream_sent_ += static_cast<size_t>(n);
  Movie& level = *player_->movies().level_zero();
  player_->inFrame = 1;
  // The player gets the address of this copy, while stream_room_ itself is replaced by the next
  // buffer it returns.
  uint8_t* written = stream_room_;
  stream_room_ = level.TakeStreamData(nullptr, &written, n, &stream_capacity_);
  level.OnDataArrived();
  player_->inFrame = 0;
  return stream_room_ != nullptr;
}

bool EngineDriver::QueueURLRequest(const std::string& url, const std::string& target,
                                   uint32_t flags, bool allow_asfunction) {
  if (!player_) return false;
  Allocator* allocator = player_->ScriptAllocator();
  // Asked as the movie's code asks.
  SecurityContextScope scope(player_);
  scope.Enter(security_);
  // The asker is read only after the scope has entered the movie's context, so this must stay
  // below Enter.
  URLRequest request(player_->RequestingAsker());
  request.url = StrDupAlloc(allocator, url.c_str());
  // An empty target is passed as null, not as an empty string.
  request.target = target.empty() ? nullptr : StrDupAlloc(allocator, target.c_str());
  request.flags = flags;
  request.allow_asfunction = allow_asfunction ? 1 : 0;
  return player_->QueueURLRequest(&request) == 1;
}

// Starts a request whose reply goes into the object held by a variable of the main movie. Returns
// null when the variable holds no object or the request doesn't open. Otherwise the caller gets
// the open request to feed and finish.
ScriptedURLRequest* EngineDriver::LoadIntoObject(const std::string& url,
                                                 const std::string& variable, uint32_t status) {
  if (!player_) return nullptr;
  const AsValue* value =
      player_->movies().level_zero()->script_object.GetPropertyValue(variable.c_str());
  AsObject* object = value ? value->GetObject() : nullptr;
  if (!object) return nullptr;
  auto* request = new ScriptedURLRequest(player_);
  AsValue target = AsValue::Undefined();
  target.SetObject(player_->ScriptAllocator(), object);
  const bool set = request->Set(url.c_str(), nullptr, 0, nullptr, nullptr, &target,
                                kRequestIntoObject, nullptr, {0, 0, nullptr});
  // Drops this local value's reference whether or not Set succeeded.
  target.Release(player_->ScriptAllocator());
  player_->inFrame = 1;
  const bool opened = set && request->Opened(status) == 1;
  player_->inFrame = 0;
  if (!opened) {
    request->Finish();
    return nullptr;
  }
  return request;
}

void EngineDriver::ShortenTimeLimits() {
  if (!player_) return;
  ScriptMachine::TimeLimits limits;
  limits.suspend_after_ms = 30;
  limits.stuck_after_ms = 60;
  limits.frame_ms = 30;
  limits.top_level_call_ms = 20;
  limits.nested_call_ms = 50;
  player_->set_time_limits(limits);
}

// Held answers stay in the store and are delivered by the first step after the hold is lifted.
// handle_ isn't tested here, so the caller must have checked it, as Step does.
void EngineDriver::DeliverPersistentAnswers() {
  if (hold_persistent_answers) return;
  const EI_PersistentDataFunctions* persistent = handle_->interface->persistent_data;
  if (!persistent || !persistent->NotifyPersistentData) return;
  for (const PersistentStore::Answer& a : host_.persistent_store->TakeAnswers()) {
    persistent->NotifyPersistentData(handle_, a.request, a.value, a.code);
  }
}

void EngineDriver::PumpSockets() {
  const EI_SocketFunctions* socket = handle_ ? handle_->interface->socket : nullptr;
  if (!tcp_sockets_ || !socket) return;
  ZQ_Object* handle = handle_;
  // Passes what the sockets did since the last step to the player's entry points. Each entry is
  // tested for null, and addresses are reported only when the options ask for them. The data
  // record points at the received bytes and lives only for the call.
  tcp_sockets_->Pump(
      [socket, handle](int32_t id, int32_t status) {
        if (socket->SocketStatus) socket->SocketStatus(handle, id, status);
      },
      [socket, handle](int32_t id, const std::string& bytes) {
        SI_SocketData record = {bytes.data(), static_cast<uint32_t>(bytes.size()),
                                static_cast<uint32_t>(bytes.size())};
        void* out = nullptr;
        if (socket->SocketRecv) socket->SocketRecv(handle, id, &record, &out);
      },
      [socket, handle, this](int32_t id, const uint8_t* ipv4) {
        if (!options_.socket_addresses || !socket->SetSocketAddress) return;
        SI_SocketAddress address = {0, {ipv4[0], ipv4[1], ipv4[2], ipv4[3]}};
        socket->SetSocketAddress(handle, id, &address);
      });
}

uint16_t EngineDriver::Step() {
  if (!handle_) return 0;
  // The first step plays at the starting time. Later ones first move the clock by the movie's
  // frame interval, or by 83 ms when it has none, so frames come due without real waiting.
  if (frames_ > 0 && clock_) {
    const Movie* level = player_->movies().level_zero();
    const int32_t interval = level->frame_interval > 0 ? level->frame_interval : 83;
    clock_->Advance(static_cast<uint32_t>(interval));
  }
  ++frames_;
  // Answers and socket data are delivered before the frame, so its scripts can already react to
  // them in this step.
  DeliverPersistentAnswers();
  PumpSockets();
  // The host paces: one frame per step.
  const EI_PlayerFunctions* entry = handle_->interface->player;
  const uint16_t status = entry->PlayAndUpdate(handle_, 1);
  // The host copies what was painted only when the step says so.
  std::vector<IntRect> painted;
  IntRect bounds;
  bounds.SetEmpty();
  if (status & EI_FrameBufferUpdated) {
    const int count = entry->GetUpdateRectCount(handle_);
    for (int i = 0; i < count; ++i) {
      EI_Rect r;
      if (entry->GetUpdateRectAt(handle_, i, &r)) painted.push_back(ToIntRect(r));
    }
    EI_Rect r;
    if (entry->GetUpdateRect(handle_, &r)) bounds = ToIntRect(r);
  }
  // Added even when nothing was painted, so both lists have one entry per step and can be indexed
  // by step.
  record_.painted.push_back(painted);
  record_.update_rects.push_back(bounds);
  SyncRecord();
  return status;
}

// Clears what has piled up over past steps. The host's stream opens and image requests are left
// alone, because streams_answered_ and images_served_ are positions in those lists.
void EngineDriver::ForgetHistory() {
  record_.painted.clear();
  record_.update_rects.clear();
  host_.calls.clear();
  host_.errors.clear();
  host_.frame_intervals.clear();
  SyncRecord();
}

void EngineDriver::AdvanceClock(uint32_t ms) {
  if (clock_) clock_->Advance(ms);
}

// Returns the status of the last step only, or 0 when no frames are asked for.
uint16_t EngineDriver::Run(int frames) {
  uint16_t status = 0;
  for (int i = 0; i < frames; ++i) status = Step();
  return status;
}

// Returns the log text written since the previous read. TakeTraces and TakeLog share the position,
// so text taken through one is no longer there for the other.
std::string EngineDriver::ReadLog() {
  std::string out;
  if (log_path_.empty()) return out;
  // The port's stream may still hold text in its buffer, which the separate reader below wouldn't
  // see.
  std::fflush(DorvikDebug::LogStream());
  FILE* log = std::fopen(log_path_.c_str(), "rb");
  if (!log) return out;
  if (std::fseek(log, log_read_, SEEK_SET) == 0) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) out.append(buf, n);
    log_read_ = std::ftell(log);
  }
  std::fclose(log);
  return out;
}

std::vector<std::string> EngineDriver::TakeTraces() { return swftest::TraceLines(ReadLog()); }

std::string EngineDriver::TakeLog() { return ReadLog(); }

uint16_t EngineDriver::Pixel(int32_t x, int32_t y) const {
  // A point outside the buffer reads as 0, the same as a black pixel.
  if (x < 0 || y < 0 || x >= options_.width || y >= options_.height) return 0;
  return pixels_[static_cast<size_t>(y) * options_.width + x];
}

void EngineDriver::SetPixel(int32_t x, int32_t y, uint16_t value) {
  if (x < 0 || y < 0 || x >= options_.width || y >= options_.height) return;
  pixels_[static_cast<size_t>(y) * options_.width + x] = value;
}

bool EngineDriver::WritePng(const std::string& path) const {
  return WriteRgb565Png(path, pixels_.data(), options_.width, options_.height, options_.width * 2);
}

}  // namespace enginetest
