#include "tests/support/engine/engine_driver.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "dorvik/dorvik_debug.h"
#include "player/core/core_player.h"
#include "player/core/definition_tags.h"
#include "player/core/movie.h"
#include "player/core/placement_tags.h"
#include "player/core/swf_reader.h"
#include "player/data/security_context.h"
#include "player/display/camera.h"
#include "player/display/character_data_source.h"
#include "player/display/display_host.h"
#include "player/display/display_list.h"
#include "player/host/pixel_surface.h"
#include "player/runtime/arena_heap.h"
#include "player/script/engine_context.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace enginetest {

namespace {

constexpr size_t kHostUnit = 32 * 1024;

// Tag codes the first-frame feed hands on.
enum : int {
  kTagEnd = 0,
  kTagShowFrame = 1,
  kTagPlaceObject = 4,
  kTagRemoveObject = 5,
  kTagSetBackgroundColor = 9,
  kTagDoAction = 12,
  kTagPlaceObject2 = 26,
  kTagRemoveObject2 = 28,
  kTagPlaceObject3 = 70,
};

}  // namespace

// The engine context of the player, with the host's memory units counted.
class DriverContext : public EngineContext {
 public:
  DriverContext(ArenaHeap* pool, HostRecord* record) : EngineContext(pool, true), record_(record) {}
  ~DriverContext() override {
    for (void* block : blocks_) std::free(block);
  }

  void* AllocHostUnits(uint16_t count) override {
    if (count == 0) return nullptr;
    void* block = std::aligned_alloc(64, count * kHostUnit);
    if (!block) return nullptr;
    blocks_.push_back(block);
    record_->host_units_taken += count;
    return block;
  }
  void FreeHostUnits(void* block) override {
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i] != block) continue;
      blocks_.erase(blocks_.begin() + static_cast<long>(i));
      std::free(block);
      ++record_->host_units_returned;
      return;
    }
  }

 private:
  HostRecord* record_;
  std::vector<void*> blocks_;
};

// The platform side of the player: display rectangle, screen-surface and
// focus questions of the display list, and the character data of movies.
class DriverHost : public DisplayHost, public SurfaceHost, public CharacterDataSource {
 public:
  DriverHost(HostRecord* record, int32_t width, int32_t height)
      : record_(record), width_(width), height_(height) {}

  // DisplayHost
  bool GetDisplayRect(IntRect* out) override {
    *out = IntRect{0, width_, 0, height_};
    return true;
  }
  void AddRenderingTime(uint32_t ms) override { record_->render_ms += static_cast<int32_t>(ms); }

  // CharacterDataSource: what the player core answers for its movies.
  bool DescribeCharacter(const CharacterEntry* character, CharacterData* out) override {
    Movie* movie = character ? character->owner : nullptr;
    if (!movie) return false;
    out->owner = movie;
    out->version = movie->GetSwfVersion();
    out->load_status = movie->load_status;
    out->buffer = movie->data();
    out->buffer_length = movie->data_length;
    return true;
  }
  CharacterEntry* FindCharacter(const CharacterEntry* from, uint16_t id) override {
    Movie* movie = from ? from->owner : nullptr;
    return movie ? movie->dictionary.Find(id) : nullptr;
  }
  RasterBitmap* DecodeBitmap(const CharacterEntry*, uint16_t) override { return nullptr; }

 private:
  HostRecord* record_;
  int32_t width_, height_;
};

// The platform player double.
class DriverPlayer : public CorePlayer {
 public:
  DriverPlayer(EngineContext* context, HostRecord* record, int32_t width, int32_t height)
      : CorePlayer(context), host(record, width, height), record_(record), width_(width),
        height_(height) {}
  ~DriverPlayer() override {}

  int FocusChanged() override { return 0; }
  CorePlayer* GetPlatformPlayer() override { return this; }
  void StartFrameTimer(int32_t interval_ms, int32_t) override {
    record_->frame_intervals.push_back(interval_ms);
  }
  void StopFrameTimer() override {}
  int NavigateToURL(const char*, const char*) override { return 0; }
  void GetDisplayRect(IntRect* out, int) override { *out = IntRect{0, width_, 0, height_}; }
  void ReservedSlot10() override {}
  void ReservedSlot11() override {}
  void ReservedSlot12() override {}
  void ReservedSlot18() override {}
  void ReservedSlot31() override {}
  void ReleasePlatformResources() override {}
  void OnRootMovieSize(int32_t, int32_t) override {}
  void ReportError(int code) override {
    record_->errors.push_back(code);
    CorePlayer::ReportError(code);
  }
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }

  // Draws the dirty region into the display buffer, only inside a host
  // step, and keeps what was painted for the host.
  void Render() override {
    if (!inFrame) return;
    rendering = 1;
    displayList.UpdateScreen();
    const DirtyRegion& region = displayList.dirty();
    std::vector<IntRect> painted(region.painted().rects,
                                 region.painted().rects + region.painted().count);
    frameBufferUpdated = painted.empty() ? 0 : 1;
    record_->painted.push_back(painted);
    displayList.dirty().ClearPaintedUnion();
    rendering = 0;
  }

  DriverHost host;

 private:
  static char* Copy(Allocator* allocator, const char* text) {
    const size_t n = std::strlen(text ? text : "") + 1;
    char* out = static_cast<char*>(allocator->Alloc(n));
    if (out) std::memcpy(out, text ? text : "", n);
    return out;
  }
  HostRecord* record_;
  int32_t width_, height_;
};

EngineDriver::EngineDriver(const DriverOptions& options)
    : options_(options),
      root_(new TempDeviceRoot),
      clock_(new TestClock(*root_, 100000)),
      pixels_(static_cast<size_t>(options.width) * options.height, options.initial_pixel) {
  // Script traces go to a private log that the driver reads back.
  DorvikDebug::ResetForTest();
  log_ = std::tmpfile();
  if (log_) {
    DorvikDebug::SetLogFile(log_);
    DorvikDebug::SetTimestampPrefix(false);
    DorvikDebug::SetDisplayMask(kDebugScriptTrace);
  }
  block_ = static_cast<char*>(std::aligned_alloc(64, options_.engine_bytes));
  if (!block_) return;
  ArenaHeap* arena = ArenaHeap::Create(block_, options_.engine_bytes);
  if (!arena) return;
  context_ = new DriverContext(arena, &record_);
  if (!context_->CreateAllocators()) return;
  context_->InitScripting();
  player_ = new DriverPlayer(context_, &record_, options_.width, options_.height);
  DisplayList* list = &player_->displayList;
  if (!list->raster()) {
    delete player_;
    player_ = nullptr;
    return;
  }
  surface_.reset(new PixelSurface(&player_->host, reinterpret_cast<uint8_t*>(pixels_.data()), 0,
                                  options_.width, options_.height, options_.width * 2));
  list->set_host(&player_->host);
  list->set_character_source(&player_->host);
  list->SetSurface(surface_.get());
}

EngineDriver::~EngineDriver() {
  if (player_) {
    player_->displayList.SetSurface(nullptr);
    delete player_;
  }
  SecurityContext::Release(security_);
  if (context_) {
    context_->ShutdownScripting();
    context_->DestroyAllocators();
    delete context_;
  }
  std::free(block_);
  DorvikDebug::ResetForTest();
  if (log_) std::fclose(log_);
}

const HostRecord& EngineDriver::host() const { return record_; }
CorePlayer* EngineDriver::player() const { return player_; }
DisplayList* EngineDriver::display_list() const { return player_ ? &player_->displayList : nullptr; }

bool EngineDriver::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Load(bytes);
}

bool EngineDriver::Load(const std::vector<uint8_t>& movie) {
  if (!player_ || movie.empty() || movie.size() > INT32_MAX) return false;
  movie_ = movie;
  Movie& level = player_->levelZero;
  if (!level.LoadFromMemory(movie_.data(), static_cast<int32_t>(movie_.size()), Movie::kLoadCopy) ||
      level.swf_version <= 0) {
    return false;
  }
  player_->movieSet = 1;
  // The stage shown on the whole display buffer.
  player_->displayList.SetCamera(level.frame_rect, IntRect{0, options_.width, 0, options_.height},
                                  options_.antialias_level, options_.scale_flags);
  if (!security_) security_ = new SecurityContext(&domain_, &domain_, level.GetSwfVersion());
  if (options_.feed_first_frame) {
    player_->rootMovieLoaded = 1;
    FeedFirstFrame();
  } else {
    // The context the host's security assignment would give the movie, so
    // that its actions queue.
    level.script_object.SetSecurityContext(security_);
  }
  return true;
}

void EngineDriver::FeedFirstFrame() {
  Movie& level = player_->levelZero;
  DisplayList* list = &player_->displayList;
  const uint8_t* data = level.data();
  const int32_t length = level.data_length;
  if (!data || length < 12) return;
  SwfReader reader;
  reader.AttachBuffer(nullptr, data, length);
  reader.position = level.first_tag_position > 0 ? level.first_tag_position : 8;
  if (level.first_tag_position <= 0) {
    IntRect frame;
    reader.ReadRect(&frame);
    reader.Skip(4);
  }
  for (;;) {
    const int code = reader.NextTag(length);
    if (code <= kTagShowFrame) break;
    const int32_t body = reader.position;
    const int32_t end = reader.tag_end;
    if (IsCharacterDefinitionCode(code)) {
      DefinitionScope scope = {};
      scope.reader = &reader;
      scope.dictionary = &level.dictionary;
      scope.movie = &level;
      scope.allocator = player_->HeapAllocator();
      scope.fonts = &level.font_table;
      scope.swf_version = level.GetSwfVersion();
      scope.host = player_;
      ReadCharacterDefinition(code, &scope);
    } else if (code == kTagSetBackgroundColor && end - body >= 3) {
      const uint32_t rgb = data[body] | data[body + 1] << 8 | data[body + 2] << 16;
      list->SetBackgroundColor(0xFF000000u | rgb, 1);
    } else if (code == kTagPlaceObject || code == kTagPlaceObject2 || code == kTagPlaceObject3) {
      PlacementRecord placement;
      InitPlacementRecord(&placement);
      const bool read = code == kTagPlaceObject
                            ? ReadPlaceObject(&reader, &level.dictionary, &placement)
                            : ReadPlaceObject2(&reader, &level.dictionary, code == kTagPlaceObject3,
                                               level.GetSwfVersion(), &placement);
      if (read && placement.character) list->PlaceObject(list->root(), placement);
    } else if (code == kTagRemoveObject || code == kTagRemoveObject2) {
      list->RemoveObject(list->root(), ReadRemoveObject(&reader, code));
    } else if (code == kTagDoAction) {
      player_->queue(ScriptMachine::kMainQueue)->Push(
          player_, data + body, body, &level, ActionBlock::kActions, security_, ActionBlock::kNoLimit);
    }
    reader.position = end;
  }
}

uint16_t EngineDriver::Step() {
  if (!player_) return 0;
  if (frames_ > 0) {
    const int32_t interval = player_->levelZero.frame_interval > 0 ? player_->levelZero.frame_interval : 83;
    clock_->Advance(static_cast<uint32_t>(interval));
  }
  ++frames_;
  player_->inFrame = 1;
  const uint16_t status = player_->PlayAndUpdate(0, 0);
  player_->inFrame = 0;
  return status;
}

uint16_t EngineDriver::Run(int frames) {
  uint16_t status = 0;
  for (int i = 0; i < frames; ++i) status = Step();
  return status;
}

std::string EngineDriver::ReadLog() {
  std::string out;
  if (!log_) return out;
  std::fflush(log_);
  if (std::fseek(log_, log_read_, SEEK_SET) != 0) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) out.append(buf, n);
  log_read_ = std::ftell(log_);
  std::fseek(log_, 0, SEEK_END);
  return out;
}

std::vector<std::string> EngineDriver::TakeTraces() {
  std::vector<std::string> out;
  std::istringstream lines(ReadLog());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "TRACE: ") == 0) out.push_back(line.substr(7));
  }
  return out;
}

uint16_t EngineDriver::Pixel(int32_t x, int32_t y) const {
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
