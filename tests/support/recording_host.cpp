/*
 * Plays the host to the player's engine in tests: it fills tables with functions that note what
 * they are asked and answer as the test has set. A call arrives with a handle whose context leads
 * back to the RecordingHost; Record notes the name, may move the test's clock and runs the test's
 * hook, and then the function stores its arguments or gives an answer from the host's fields. The
 * root built in the constructor points at those tables, while the Use methods add or swap
 * functions that a test must ask for. Persistent items live in a store that the host only points
 * to, and shared memory in a map of the whole process, so both can outlast one host.
 */
#include "tests/support/recording_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "player/core/net/host_handles.h"
#include "player/text/device_font_cache.h"
#include "player/text/device_text_records.h"
#include "tests/support/test_clock.h"

namespace {

// The bytes in one unit of AllocMemory. FreeBytes counts with the same size, so the free memory
// reported and the units granted agree.
constexpr size_t kUnit = 32768;

// The process's shared blocks by size: the block and its holders. A block
// is a shared mapping, as the device's segment is: a child forked from the
// test writes the same bytes as its parent and its sibling.
struct SharedBlock {
  // Null until a request maps the block, and still null after a failed mapping, so the next
  // request of that size tries again.
  void* block = nullptr;
  // Kept for munmap, which needs the length, while FreeSharedMemory is given the address alone.
  size_t size = 0;
  // Goes up with each block handed out and down with each one given back. The count is ordinary
  // memory: a forked child counts in its own copy, though the block's bytes are shared.
  int users = 0;
};
// One map for the whole process, so two hosts that ask for the same size get the same block. The
// static inside the function is built at the first use.
std::map<uint32_t, SharedBlock>& SharedBlocks() {
  static std::map<uint32_t, SharedBlock> blocks;
  return blocks;
}

// The length counts units for UTF-16 and bytes otherwise; no terminator is looked for, so zeros
// inside a text are kept. A null text or pointer gives an empty string.
std::string TextOf(const EI_Text* text) {
  if (!text || !text->text) return std::string();
  if (text->encoding == kTextUTF16) {
    std::string out;
    const uint16_t* units = static_cast<const uint16_t*>(text->text);
    // Keeps the low byte of a unit: 0x0041 gives 'A', and 0x0141 gives the same 'A'. Tests that
    // compare recorded texts should stay with characters below 0x100.
    for (uint32_t i = 0; i < text->length; ++i) out.push_back(static_cast<char>(units[i]));
    return out;
  }
  return std::string(static_cast<const char*>(text->text), text->length);
}

// Hands a text back in the form the receiver takes: the code page, else
// UTF-16. 1 when it was taken.
int16_t DeliverText(HostTextSetter* setter, const std::string& text) {
  if (setter->set_text(setter, text.c_str()) == 1) return 1;
  // The callers here pass plain ASCII (words and decimal numbers), so one char becomes one unit of
  // the same value.
  std::vector<uint16_t> units(text.begin(), text.end());
  // The setter gets a pointer without a length, so the text has to end in a zero unit.
  units.push_back(0);
  return static_cast<int16_t>(setter->set_wide_text(setter, units.data()));
}

}  // namespace

// The host functions; each records its call first.
struct RecordingHostFunctions {
  // ---- Persistent data ----
  static PersistentStore::Key KeyOf(const EI_Text* movie, const EI_Text* item) {
    return {TextOf(movie), TextOf(item)};
  }
  // A request goes two ways: the return value says at once whether the host took it, and the
  // outcome waits in the store's answers under the request's id. The store is used without a
  // check, so persistent_store has to be set before the player calls.
  static int32_t SetPersistentData(ZQ_Object* h, const EI_Text* movie, const EI_Text* item,
                                   const void* data, uint32_t size, int32_t id) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SetPersistentData", h);
    PersistentStore* store = host->persistent_store;
    const PersistentStore::Key key = KeyOf(movie, item);
    // Noted before the refusal below, so a test also sees the writes that the store turned down.
    store->writes.push_back({key, size});
    // A refused write changes no item and queues no answer; the caller learns of it from the
    // return value alone.
    if (store->set_result != 1) return store->set_result;
    // The host copies the bytes during the call, as the engine's go with it.
    if (!store->write_fails) {
      // A write without bytes deletes the item, so a later size request answers 0 for it.
      if (size == 0 || !data) {
        store->items.erase(key);
      } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        store->items[key] = std::vector<uint8_t>(bytes, bytes + size);
      }
    }
    // Id 0 gets no answer. Otherwise the value is 1 for a write that was stored and 0 for one that
    // write_fails dropped, with status code 4; the size request below answers with code 1 and the
    // read with code 2.
    if (id != 0) store->answers.push_back({id, store->write_fails ? 0 : 1, 4});
    return 1;
  }
  static int32_t GetPersistentDataSize(ZQ_Object* h, const EI_Text* movie, const EI_Text* item,
                                       int32_t id) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetPersistentDataSize", h);
    PersistentStore* store = host->persistent_store;
    const std::vector<uint8_t>* bytes = store->Find(KeyOf(movie, item));
    // A missing item answers 0 and is no error: the request itself still returns 1.
    store->answers.push_back({id, bytes ? static_cast<int32_t>(bytes->size()) : 0, 1});
    return 1;
  }
  static int32_t GetPersistentData(ZQ_Object* h, const EI_Text* movie, const EI_Text* item,
                                   void* buffer, uint32_t size, int32_t id) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetPersistentData", h);
    PersistentStore* store = host->persistent_store;
    const std::vector<uint8_t>* bytes = store->Find(KeyOf(movie, item));
    uint32_t count = 0;
    if (bytes && buffer) {
      // Copies no more than the buffer holds: of an item of 10 bytes a buffer of 4 gets the first
      // 4, and the answer says 4. The bytes are in the buffer before the call returns; just the
      // count waits for its delivery.
      count = std::min<uint32_t>(size, static_cast<uint32_t>(bytes->size()));
      std::memcpy(buffer, bytes->data(), count);
    }
    store->answers.push_back({id, static_cast<int32_t>(count), 2});
    return 1;
  }
  static int32_t GetMaxPersistentStorage(ZQ_Object* h, const EI_Text* /*movie*/,
                                         uint32_t* size) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetMaxPersistentStorage", h);
    PersistentStore* store = host->persistent_store;
    // Returning 0 leaves *size as the caller had it.
    if (!store->limit_known) return 0;
    // The limit travels as its 32 bits: -2 goes out as 4294967294 and is -2 again for a reader
    // that takes it as signed.
    if (size) *size = static_cast<uint32_t>(store->limit);
    return 1;
  }
  // Drops the answers still queued for this request. A write has already changed the items by then
  // and is not undone, and answers the driver has taken out are beyond reach.
  static void CancelSharedObjectRequest(ZQ_Object* h, int32_t id) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CancelSharedObjectRequest", h);
    auto& answers = host->persistent_store->answers;
    answers.erase(std::remove_if(answers.begin(), answers.end(),
                                 [id](const PersistentStore::Answer& a) { return a.request == id; }),
                  answers.end());
  }
  // Answers within the call, unlike the requests above. A null buffer asks for the size; with a
  // buffer, *size is its capacity on the way in and the count of bytes copied on the way out. An
  // unknown key returns 0 and leaves *size alone.
  static int32_t ReadPersistentBlock(ZQ_Object* h, const EI_Text* key, uint32_t* size,
                                     void* buffer) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ReadPersistentBlock", h);
    const std::vector<uint8_t>* bytes = host->persistent_store->Find({TextOf(key), ""});
    if (!bytes || !size) return 0;
    if (!buffer) {
      *size = static_cast<uint32_t>(bytes->size());
      return 1;
    }
    const uint32_t count = std::min<uint32_t>(*size, static_cast<uint32_t>(bytes->size()));
    std::memcpy(buffer, bytes->data(), count);
    *size = count;
    return 1;
  }

  static void FreeMemory(ZQ_Object* h, void* block) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FreeMemory", h);
    // Only a block that AllocMemory gave out and that is still held gets freed; null, a foreign
    // pointer or a second free of the same block is recorded and changes nothing. Each block adds
    // one to units_returned however many units it had, and units_taken stays, so FreeBytes does
    // not rise again here.
    if (host->blocks_.erase(block)) {
      std::free(block);
      ++host->units_returned;
    }
  }
  static int32_t GetFreeMemory(ZQ_Object* h) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetFreeMemory", h);
    // A free_memory of 0 or more is the test's own answer; a negative one leaves it to the count
    // of units.
    return host->free_memory >= 0 ? host->free_memory : host->FreeBytes();
  }
  static void* AllocMemory(ZQ_Object* h, uint16_t units) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("AllocMemory", h);
    ++host->alloc_requests;
    // Noted before any refusal, so unit_requests shows what was asked for and units_taken what was
    // granted.
    host->unit_requests.push_back(units);
    // The next refuse_allocs requests fail whatever their size, one used up per call; after that
    // the limit decides again.
    if (host->refuse_allocs > 0) {
      --host->refuse_allocs;
      return nullptr;
    }
    if (units == 0) return nullptr;
    // Counted in 64 bits, so the sum cannot overflow. With a limit of 4 and 3 units taken, a
    // request for 1 passes and one for 2 fails, as 5 is over 4. A limit of 0 or less means no
    // limit.
    if (host->unit_limit > 0 && int64_t{host->units_taken} + units > host->unit_limit) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, which any number of units
    // is: 32768 is 512 times 64.
    void* block = std::aligned_alloc(64, units * kUnit);
    if (!block) return nullptr;
    // This set is how FreeMemory knows its own blocks and how the destructor finds those the
    // player still holds.
    host->blocks_.insert(block);
    host->units_taken += units;
    return block;
  }
  static void SetFrameInterval(ZQ_Object* h, int32_t ms) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SetFrameInterval", h);
    host->frame_intervals.push_back(ms);
  }
  static int32_t NotifyTransparentRect(ZQ_Object* h, int16_t xmin, int16_t, int16_t ymin,
                                       int16_t) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("NotifyTransparentRect", h);
    // Keeps the two minimums; the second and the fourth argument are not recorded.
    host->transparent_rects.push_back({xmin, ymin});
    return 1;
  }
  static uint8_t* GetLockedFrameBuffer(ZQ_Object* h) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetLockedFrameBuffer", h);
    return host->locked_frame_buffer;
  }
  static void UnlockFrameBuffer(ZQ_Object* h) { RecordingHost::From(h)->Record("UnlockFrameBuffer", h); }
  static int16_t GetImageInfo(ZQ_Object* h, int32_t image, const void* data) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetImageInfo", h);
    RecordingHost::ImageInfo info;
    info.image = image;
    const auto* encoded = static_cast<const SI_ImageData*>(data);
    // Copied, since the test looks at the bytes after the call has returned. Without an argument
    // or data the entry is still added, with no bytes.
    if (encoded && encoded->data) info.data.assign(encoded->data, encoded->data + encoded->size);
    host->image_infos.push_back(info);
    return host->image_info_result;
  }
  static int16_t DecodeImageSync(ZQ_Object* h, int32_t image, void* argument) {
    RecordingHost* host = RecordingHost::From(h);
    RecordingHost::ImageInfo info;
    info.image = image;
    const auto* encoded = static_cast<const SI_ImageData*>(argument);
    if (encoded && encoded->data) info.data.assign(encoded->data, encoded->data + encoded->size);
    // Stored before Record, against the order of the other functions: the hook that Record runs
    // then finds this picture as the last one in image_infos.
    host->image_infos.push_back(info);
    // The test's hook serves the picture from inside the call.
    host->Record("DecodeImageSync", h);
    // Read after the hook has run, so the hook can still choose the result.
    return host->decode_sync_result;
  }
  static int32_t CancelImageRequest(ZQ_Object* h, int32_t image) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CancelImageRequest", h);
    host->cancelled_images.push_back(image);
    return 1;
  }
  static void GetKeyInput(ZQ_Object* h, const EI_Text* field, const EI_Text* /*second*/,
                          int32_t max_length, uint16_t flags) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetKeyInput", h);
    RecordingHost::KeyInputRequest request{std::string(), max_length, flags};
    if (field && field->text && field->encoding == kTextUTF16) {
      // Reads up to the zero unit and ignores the length, unlike TextOf, and a unit above 0xFF
      // becomes '?' instead of losing its high byte.
      for (const uint16_t* p = static_cast<const uint16_t*>(field->text); *p; ++p) {
        request.text.push_back(*p > 0xFF ? '?' : static_cast<char>(*p));
      }
    } else if (field && field->text) {
      request.text = static_cast<const char*>(field->text);
    }
    host->key_inputs.push_back(request);
  }
  static void CancelURLStream(ZQ_Object* h, uint16_t stream) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CancelURLStream", h);
    host->cancelled_streams.push_back(stream);
  }
  static int32_t GetURL(ZQ_Object* h, const SI_GetURLRequest* request) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetURL", h);
    std::string post;
    if (request->post_data) {
      // A length of 0 means the data is text ended by a zero; otherwise exactly that many bytes
      // are taken, zeros among them.
      post = request->post_length ? std::string(request->post_data, request->post_length)
                                  : std::string(request->post_data);
    }
    host->windows.push_back({request->url ? request->url : "",
                             request->window ? request->window : "", post});
    return 1;
  }
  static int32_t OpenURLStream(ZQ_Object* h, void* open, int32_t stream) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("OpenURLStream", h);
    const auto* r = static_cast<const SI_URLStreamOpen*>(open);
    // A null text is recorded as an empty string.
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    RecordingHost::StreamOpen copy;
    copy.stream = stream;
    copy.protocol = text(r->protocol);
    copy.host = text(r->host);
    copy.port = r->port;
    copy.location = text(r->location);
    copy.post = r->post != 0;
    if (r->post_data) {
      copy.post_data = r->post_length ? std::string(r->post_data, r->post_length)
                                      : std::string(r->post_data);
    }
    copy.post_length = r->post_length;
    // Kept apart from the text, because a null and an empty content type both end up as an empty
    // string below.
    copy.has_content_type = r->content_type != nullptr;
    copy.content_type = text(r->content_type);
    copy.into_target = r->into_target != 0;
    copy.into_object = r->into_object != 0;
    copy.no_input_context = r->no_input_context != 0;
    copy.has_context = r->context != nullptr;
    // True only when the second content type and the six reserved fields are all null or zero, so
    // one check in a test covers the seven.
    copy.reserved_clear = !r->second_content_type && !r->reserved_a && !r->reserved_b &&
                          !r->reserved_c && !r->reserved_d && !r->reserved_e && !r->reserved_f;
    copy.version = text(r->version);
    host->stream_opens.push_back(copy);
    return host->open_stream_result;
  }
  static int32_t CreateDeviceFont(ZQ_Object* h, const DeviceFontDescriptor* font,
                                  uintptr_t* host_font) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CreateDeviceFont", h);
    // The font's number comes from a counter, so no two fonts of one host share it, and the
    // numbers in selected_fonts and released_fonts can be matched to the fonts created.
    host->created_fonts.push_back(TextOf(&font->name));
    *host_font = host->next_font_++;
    return 1;
  }
  static int32_t MeasureDeviceText(ZQ_Object* h, const EI_Text*, void*) {
    RecordingHost::From(h)->Record("MeasureDeviceText", h);
    return 7;
  }
  static void BeginDeviceText(ZQ_Object* h, void*) {
    RecordingHost::From(h)->Record("BeginDeviceText", h);
  }
  static void EndDeviceText(ZQ_Object* h) { RecordingHost::From(h)->Record("EndDeviceText", h); }
  static int32_t DrawDeviceText(ZQ_Object* h, void* record) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("DrawDeviceText", h);
    const DeviceTextDrawRecord* r = static_cast<const DeviceTextDrawRecord*>(record);
    // The four lists grow together: the same index in each belongs to the same draw.
    host->drawn_texts.push_back(TextOf(&r->text));
    host->drawn_positions.push_back({r->x, r->y});
    host->drawn_boxes.push_back({r->box_left, r->box_width, r->box_top, r->box_bottom});
    host->drawn_default_colours.push_back(r->use_default_colour);
    return 1;
  }
  static int32_t GetGlyphInfo(ZQ_Object* h, uintptr_t, uint16_t, void* info) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetGlyphInfo", h);
    // One glyph serves every font and character; both are ignored here and in GetGlyphBitmap, so
    // the size and the pixels agree.
    const RecordingHost::FakeGlyph& g = host->fake_glyph;
    *static_cast<DeviceGlyphInfo*>(info) = {g.width, g.height, g.depth, g.advance, g.origin_x, g.origin_y};
    return 1;
  }
  static int32_t GetGlyphBitmap(ZQ_Object* h, uintptr_t, uint16_t, void* bitmap) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetGlyphBitmap", h);
    const RecordingHost::FakeGlyph& g = host->fake_glyph;
    DeviceGlyphBitmap* b = static_cast<DeviceGlyphBitmap*>(bitmap);
    // Bytes in a row: at depth 1 the width is rounded up to whole bytes, so 10 pixels take (10 +
    // 7) / 8 = 2; at another depth a pixel takes two bytes, so 10 pixels take 20.
    const int32_t row = g.depth == 1 ? (g.width + 7) / 8 : g.width * 2;
    // Refuses before anything is written when the caller's buffer cannot hold all the rows.
    if (b->capacity < row * g.height) return 0;
    b->bytes_per_row = row;
    b->transparent_key = g.key;
    for (int32_t y = 0; y < g.height; ++y) {
      uint8_t* p = b->pixels + y * row;
      if (g.depth == 1) {
        std::memset(p, 0, static_cast<size_t>(row));
        // The pattern fills the first byte of each row; the pixels from the ninth on stay 0.
        p[0] = g.bits;
      } else {
        for (int32_t x = 0; x < g.width; ++x) {
          // Even columns are drawn and odd ones carry the transparent key: a width of 5 gives
          // pixel, key, pixel, key, pixel. A test can so tell whether the key is left out.
          const uint16_t v = (x & 1) ? g.key : g.pixel;
          // Copied as bytes, since the row pointer need not be aligned for 16-bit writes.
          std::memcpy(p + x * 2, &v, 2);
        }
      }
    }
    return 1;
  }
  static void GetDeviceFontMetrics(ZQ_Object* h, uintptr_t, int32_t, void* metrics) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetDeviceFontMetrics", h);
    *static_cast<DeviceFontMetrics*>(metrics) = {host->font_ascent, host->font_descent, host->space_width};
  }
  static int32_t GetDeviceTextWidth(ZQ_Object* h, const EI_Text*) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetDeviceTextWidth", h);
    return host->text_width_result;
  }
  static int32_t ReleaseDeviceFont(ZQ_Object* h, uintptr_t font) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ReleaseDeviceFont", h);
    host->released_fonts.push_back(font);
    return 1;
  }
  static int32_t SelectDeviceFont(ZQ_Object* h, uintptr_t font, int32_t) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SelectDeviceFont", h);
    host->selected_fonts.push_back(font);
    return 1;
  }
  static void NotifyError(ZQ_Object* h, int32_t code) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("NotifyError", h);
    host->errors.push_back(code);
  }
  static void FreeCachedSound(ZQ_Object* h, uintptr_t) {
    RecordingHost::From(h)->Record("FreeCachedSound", h);
  }
  static int32_t FSCommand(ZQ_Object* h, const EI_Text* command, const EI_Text* arguments,
                           const InputEventContext*) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FSCommand", h);
    // The last two fields belong to the extra text of FSCommandEx, which this call does not have.
    host->fscommands.push_back({TextOf(command), TextOf(arguments), std::string(), false});
    return host->fscommand_result;
  }
  static int16_t GetBatteryLevel(ZQ_Object* h) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetBatteryLevel", h);
    return host->battery_level;
  }
  static uint32_t GetDeviceCapabilities(ZQ_Object* h) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetDeviceCapabilities", h);
    return host->device_capabilities;
  }
  static int32_t Launch(ZQ_Object* h, int32_t count, EI_Text* const* items,
                        const InputEventContext*, int32_t embedded) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("Launch", h);
    RecordingHost::Launch launch;
    for (int32_t i = 0; i < count; ++i) launch.items.push_back(TextOf(items[i]));
    launch.embedded = embedded;
    host->launches.push_back(launch);
    return host->launch_result;
  }
  static int32_t ResetSoftKeys(ZQ_Object* h) {
    RecordingHost::From(h)->Record("ResetSoftKeys", h);
    return 1;
  }
  static int32_t StopVibrate(ZQ_Object* h) {
    RecordingHost::From(h)->Record("StopVibrate", h);
    return 1;
  }
  // Takes the request and answers 1 without handing any text to the setter.
  static int32_t FSCommand2Get(ZQ_Object* h, int32_t, EI_Text* const*, HostTextSetter*) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FSCommand2Get", h);
    return 1;
  }
  static int32_t SendDataRequestValues(ZQ_Object* h, int32_t count, HostValue* const* values,
                                       DataRequestHandle* handle) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SendDataRequestValues", h);
    RecordingHost::DataRequest request;
    request.by_values = true;
    // The pointer is kept as it came and not followed, so a test can compare it with those in
    // cancelled_data_requests.
    request.handle = handle;
    for (int32_t i = 0; i < count; ++i) {
      HostValue* value = values[i];
      // A null value gets a mark of its own, so it does not look like a value with an empty text.
      request.texts.push_back(value ? TextOf(value->get_text(value)) : "<none>");
    }
    host->data_requests.push_back(request);
    return host->data_request_values_result;
  }
  static int32_t SendDataRequest(ZQ_Object* h, int32_t count, const EI_Text* texts,
                                 DataRequestHandle* handle) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SendDataRequest", h);
    RecordingHost::DataRequest request;
    request.handle = handle;
    for (int32_t i = 0; i < count; ++i) request.texts.push_back(TextOf(&texts[i]));
    host->data_requests.push_back(request);
    return host->data_request_result;
  }
  static int32_t CancelDataRequest(ZQ_Object* h, DataRequestHandle* handle) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CancelDataRequest", h);
    host->cancelled_data_requests.push_back(handle);
    return 1;
  }
  static int32_t RegisterForEvent(ZQ_Object* h, const EI_Text* event) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("RegisterForEvent", h);
    // Registrations and removals share one list, marked "+" and "-", so their order can be
    // checked. A null event shows in calls alone.
    if (event) host->event_registrations.push_back("+" + TextOf(event));
    return 1;
  }
  static int32_t GetPlatform(ZQ_Object* h, char* out) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetPlatform", h);
    if (!host->platform_info) return -1;
    // The whole buffer, unterminated: the engine must end it itself.
    memset(out, 'x', 128);
    // The extra byte is the text's own zero: "abc" puts the zero at offset 3, and the 'x' filling
    // remains from 4 to 127. platform_text has to stay within 127 characters to fit the 128 bytes
    // filled above.
    memcpy(out, host->platform_text.c_str(), host->platform_text.size() + 1);
    return 1;
  }
  static int32_t GetLanguage(ZQ_Object* h, char* out) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetLanguage", h);
    if (!host->platform_info) return -1;
    memcpy(out, host->language_text.c_str(), host->language_text.size() + 1);
    return 1;
  }
  static int32_t GetScreenInfo(ZQ_Object* h, int16_t* width, int16_t* height, int16_t* orientation) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetScreenInfo", h);
    if (!host->screen_info) return -1;
    *width = host->screen_width;
    *height = host->screen_height;
    *orientation = host->screen_orientation;
    return 1;
  }
  static int32_t UnregisterForEvent(ZQ_Object* h, const EI_Text* event) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("UnregisterForEvent", h);
    if (event) host->event_registrations.push_back("-" + TextOf(event));
    return 1;
  }
  // Says yes but gives no file. UseFileFunctions puts the functions that open real files in this
  // place.
  static int32_t OpenFile(ZQ_Object* h, const char*, int32_t, void** file) {
    RecordingHost::From(h)->Record("OpenFile", h);
    if (file) *file = nullptr;
    return 1;
  }
  static void CloseFile(ZQ_Object* h, void*) { RecordingHost::From(h)->Record("CloseFile", h); }
  // The real file table.
  static int32_t OpenRealFile(ZQ_Object* h, const char* path, int32_t, void** file) {
    RecordingHost* host = RecordingHost::From(h);
    // Recorded under the name the plain function uses, so a test counts "OpenFile" in the same way
    // with either set.
    host->Record("OpenFile", h);
    if (!path || !file) return 0;
    std::string where = path;
    const char* root = getenv("DORVIK_ROOT");
    // Absolute paths move under the device root when one is set: with /tmp/r, the path /mnt/a
    // opens /tmp/r/mnt/a. Relative paths stay as they are.
    if (root && *root && path[0] == '/') where = root + where;
    FILE* stream = std::fopen(where.c_str(), "rb");
    if (!stream) return 0;
    // Open files less closed ones: a count back at 0 shows that the player closed what it opened.
    ++host->open_files;
    *file = stream;
    return 1;
  }
  static void CloseRealFile(ZQ_Object* h, void* file) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("CloseFile", h);
    if (!file) return;
    std::fclose(static_cast<FILE*>(file));
    --host->open_files;
  }
  static int32_t ReadRealFile(ZQ_Object* h, void* file, void* buffer, uint32_t count) {
    RecordingHost::From(h)->Record("ReadFile", h);
    if (!file || !buffer) return 0;
    // Fewer bytes than asked for, down to 0, come back at the end of the file.
    return static_cast<int32_t>(std::fread(buffer, 1, count, static_cast<FILE*>(file)));
  }
  static int32_t RealFileSize(ZQ_Object* h, void* file) {
    RecordingHost::From(h)->Record("GetFileSize", h);
    FILE* stream = static_cast<FILE*>(file);
    if (!stream) return 0;
    const long at = std::ftell(stream);
    std::fseek(stream, 0, SEEK_END);
    const long size = std::ftell(stream);
    // Asking for the size moves the stream to its end, so the old position is put back; without
    // this the next read would find nothing.
    std::fseek(stream, at, SEEK_SET);
    return static_cast<int32_t>(size);
  }
  static int32_t SeekRealFile(ZQ_Object* h, void* file, int32_t offset, int32_t origin) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("SeekFile", h);
    // Only offsets from the start (origin 0) are taken. With fail_seek_from at 100, a seek to 99
    // works and one to 100 fails; a negative value turns this off.
    if (!file || origin != 0 || (host->fail_seek_from >= 0 && offset >= host->fail_seek_from)) return 0;
    return std::fseek(static_cast<FILE*>(file), offset, SEEK_SET) == 0 ? 1 : 0;
  }
  static void* GetSharedMemory(ZQ_Object* h, uint32_t size) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetSharedMemory", h);
    if (!host->shared_memory || size == 0) return nullptr;
    // The first request for a size makes the entry. It stays when the mapping fails, with no block
    // and no users.
    SharedBlock& b = SharedBlocks()[size];
    if (!b.block) {
      // Shared and anonymous, so a child made by fork after this line keeps writing the same
      // pages. A block first asked for after the fork is mapped by each process on its own and is
      // not common to them.
      void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      b.block = mapped == MAP_FAILED ? nullptr : mapped;
      b.size = size;
    }
    if (!b.block) return nullptr;
    ++b.users;
    return b.block;
  }
  static void FreeSharedMemory(ZQ_Object* h, void* block) {
    RecordingHost::From(h)->Record("FreeSharedMemory", h);
    auto& blocks = SharedBlocks();
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
      // The caller gives an address while the map goes by size, so the entries are searched in
      // turn. A block that is not found changes nothing.
      if (it->second.block != block) continue;
      if (--it->second.users <= 0) {
        munmap(it->second.block, it->second.size);
        blocks.erase(it);
      }
      // Leaves at once, as erase has made the iterator invalid.
      return;
    }
  }
  static int32_t FSCommandEx(ZQ_Object* h, const EI_Text* command, const EI_Text* arguments,
                             const EI_Text* extra, const InputEventContext*) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FSCommandEx", h);
    // The flag tells a missing extra text from an empty one, which TextOf turns into the same
    // string.
    host->fscommands_ex.push_back(
        {TextOf(command), TextOf(arguments), TextOf(extra), extra != nullptr});
    return host->fscommand_ex_result;
  }
  static int32_t GetCurrentTime(ZQ_Object* h, int64_t* now) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("GetCurrentTime", h);
    if (!host->answer_time || !now) return 0;
    *now = host->now_ms;
    return 1;
  }
  // Adds the fixed offset that ConvertLocalToUTCTime takes off, so a time survives the way there
  // and back: with an offset of 3600000 ms, 0 becomes 3600000 and then 0 again.
  static int32_t ConvertUTCToLocalTime(ZQ_Object* h, const int64_t* utc, int64_t* local) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ConvertUTCToLocalTime", h);
    if (!host->answer_time || !utc || !local) return 0;
    *local = *utc + host->zone_offset_ms;
    return 1;
  }
  static int32_t ConvertLocalToUTCTime(ZQ_Object* h, const int64_t* local, int64_t* utc) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ConvertLocalToUTCTime", h);
    if (!host->answer_time || !utc || !local) return 0;
    *utc = *local - host->zone_offset_ms;
    return 1;
  }
  static int16_t FormatDate(ZQ_Object* h, const int64_t* time, uint32_t style,
                            HostTextSetter* setter) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FormatDate", h);
    if (!host->answer_time || !time || !setter) return 0;
    // The text is made of the raw numbers, not of a calendar date, so it does not depend on the
    // machine's locale or zone: time 5 with style 2 gives "date 5 style 2".
    return DeliverText(setter, "date " + std::to_string(*time) + " style " + std::to_string(style));
  }
  static int16_t FormatTime(ZQ_Object* h, const int64_t* time, uint32_t, HostTextSetter* setter) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("FormatTime", h);
    if (!host->answer_time || !time || !setter) return 0;
    return DeliverText(setter, "time " + std::to_string(*time));
  }
  static int32_t ConvertCStringToUTF16String(ZQ_Object* h, const char* text,
                                             HostTextSetter* setter) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ConvertCStringToUTF16String", h);
    if (!text || !setter) return 0;
    std::vector<uint16_t> units;
    if (host->code_page_to_utf16) {
      units = host->code_page_to_utf16(text);
    } else {
      // By way of uint8_t, so the byte 0xE9 becomes the unit 0x00E9; a signed char would widen to
      // 0xFFE9.
      for (const char* p = text; *p; ++p) units.push_back(static_cast<uint8_t>(*p));
    }
    units.push_back(0);
    // Delivery and return value are set apart, so a test can have the host report success without
    // a text, or hand over a text and report failure.
    if (host->deliver_texts) setter->set_wide_text(setter, units.data());
    return host->convert_result;
  }
  static int32_t ConvertUTF16StringToCString(ZQ_Object* h, const uint16_t* text,
                                             HostTextSetter* setter) {
    RecordingHost* host = RecordingHost::From(h);
    host->Record("ConvertUTF16StringToCString", h);
    if (!text || !setter) return 0;
    std::string bytes;
    for (const uint16_t* p = text; *p; ++p) bytes.push_back(*p > 0xFF ? '?' : static_cast<char>(*p));
    if (host->deliver_texts) setter->set_text(setter, bytes.c_str());
    return host->convert_result;
  }
};

// A function is found by its table and its slot number, so the numbers are part of the interface
// with the engine: moving one makes the engine call another function in its place.
RecordingHost::RecordingHost() {
  using F = RecordingHostFunctions;
  core_[0] = SiSlot(&F::FreeMemory);
  core_[1] = SiSlot(&F::GetFreeMemory);
  core_[2] = SiSlot(&F::AllocMemory);
  core_[3] = SiSlot(&F::SetFrameInterval);
  core_[4] = SiSlot(&F::NotifyTransparentRect);
  // Filled here but not yet hung on the root; the player gets this table only after
  // UsePersistentData.
  persistent_[0] = SiSlot(&F::SetPersistentData);
  persistent_[1] = SiSlot(&F::GetPersistentDataSize);
  persistent_[2] = SiSlot(&F::GetPersistentData);
  persistent_[3] = SiSlot(&F::GetMaxPersistentStorage);
  persistent_[4] = SiSlot(&F::CancelSharedObjectRequest);
  persistent_[5] = SiSlot(&F::GetSharedMemory);
  persistent_[6] = SiSlot(&F::FreeSharedMemory);
  frame_buffer_[0] = SiSlot(&F::GetLockedFrameBuffer);
  frame_buffer_[1] = SiSlot(&F::UnlockFrameBuffer);
  url_stream_[0] = SiSlot(&F::GetURL);
  url_stream_[1] = SiSlot(&F::OpenURLStream);
  url_stream_[3] = SiSlot(&F::CancelURLStream);
  device_font_[1] = SiSlot(&F::CreateDeviceFont);
  device_font_[3] = SiSlot(&F::MeasureDeviceText);
  device_font_[4] = SiSlot(&F::ReleaseDeviceFont);
  device_font_[10] = SiSlot(&F::SelectDeviceFont);
  error_[0] = SiSlot(&F::NotifyError);
  sound_[5] = SiSlot(&F::FreeCachedSound);
  system_[0] = SiSlot(&F::ConvertUTCToLocalTime);
  system_[1] = SiSlot(&F::ConvertLocalToUTCTime);
  system_[2] = SiSlot(&F::FSCommand);
  system_[3] = SiSlot(&F::FormatDate);
  system_[4] = SiSlot(&F::FormatTime);
  system_[14] = SiSlot(&F::GetCurrentTime);
  system_[5] = SiSlot(&F::GetBatteryLevel);
  system_[7] = SiSlot(&F::GetDeviceCapabilities);
  system_[9] = SiSlot(&F::GetLanguage);
  system_[12] = SiSlot(&F::GetPlatform);
  system_[26] = SiSlot(&F::GetScreenInfo);
  system_[16] = SiSlot(&F::Launch);
  system_[18] = SiSlot(&F::ResetSoftKeys);
  system_[24] = SiSlot(&F::StopVibrate);
  client_[0] = SiSlot(&F::FSCommand2Get);
  client_[5] = SiSlot(&F::RegisterForEvent);
  client_[6] = SiSlot(&F::SendDataRequest);
  client_[7] = SiSlot(&F::CancelDataRequest);
  client_[11] = SiSlot(&F::SendDataRequestValues);
  client_[12] = SiSlot(&F::UnregisterForEvent);
  file_[0] = SiSlot(&F::OpenFile);
  file_[1] = SiSlot(&F::CloseFile);
  image_[0] = SiSlot(&F::GetImageInfo);
  image_[1] = SiSlot(&F::CancelImageRequest);
  text_[0] = SiSlot(&F::ConvertCStringToUTF16String);
  text_[1] = SiSlot(&F::ConvertUTF16StringToCString);
  key_input_[0] = SiSlot(&F::GetKeyInput);
  extension_.slots[1] = SiSlot(&F::FSCommandEx);

  root_.version = 1;
  root_.size = kSiRootMinimumSize;
  // The root keeps pointers into this object, so the host has to stay at its address for as long
  // as the player uses the root.
  root_.tables[kSiCore] = core_;
  root_.tables[kSiFrameBuffer] = frame_buffer_;
  root_.tables[kSiURLStream] = url_stream_;
  root_.tables[kSiDeviceFont] = device_font_;
  root_.tables[kSiError] = error_;
  root_.tables[kSiSound] = sound_;
  root_.tables[kSiSystem] = system_;
  root_.tables[kSiClient] = client_;
  root_.tables[kSiFile] = file_;
  root_.tables[kSiImage] = image_;
  root_.tables[kSiText] = text_;
  root_.tables[kSiKeyInput] = key_input_;
}

// With a limit of 4 and 1 unit taken, 3 * 32768 = 98304 bytes are left.
int32_t RecordingHost::FreeBytes() const {
  // Without an end, the C library's memory is more than the answer can say.
  if (unit_limit <= 0) return INT32_MAX;
  // Worked out in 64 bits, since 65536 units already make 2^31 bytes, one more than the answer can
  // hold; the line below caps that. Should the limit be below what is taken, the result is 0 and
  // not negative.
  const int64_t left = std::max<int64_t>(0, int64_t{unit_limit} - units_taken) * int64_t{kUnit};
  return static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
}

RecordingHost::~RecordingHost() {
  // Frees what the player did not give back, so its blocks must not be used once the host is gone.
  // Shared blocks are left to their own count of users.
  for (void* block : blocks_) std::free(block);
}

// Returns the array itself and not a copy: a slot the test changes is changed for the root too.
// The persistent table can be had here before UsePersistentData, and an unknown number gives null.
SI_Function* RecordingHost::Table(int table) {
  switch (table) {
    case kSiCore: return core_;
    case kSiFrameBuffer: return frame_buffer_;
    case kSiPersistentData: return persistent_;
    case kSiURLStream: return url_stream_;
    case kSiDeviceFont: return device_font_;
    case kSiError: return error_;
    case kSiSound: return sound_;
    case kSiSystem: return system_;
    case kSiClient: return client_;
    case kSiFile: return file_;
    case kSiImage: return image_;
    case kSiText: return text_;
    case kSiKeyInput: return key_input_;
    default: return nullptr;
  }
}

void RecordingHost::UseSynchronousDecode() {
  image_[2] = SiSlot(&RecordingHostFunctions::DecodeImageSync);
}

void RecordingHost::UseDeviceFontFunctions() {
  using F = RecordingHostFunctions;
  device_font_[0] = SiSlot(&F::BeginDeviceText);
  device_font_[2] = SiSlot(&F::DrawDeviceText);
  device_font_[5] = SiSlot(&F::EndDeviceText);
  device_font_[6] = SiSlot(&F::GetGlyphBitmap);
  device_font_[7] = SiSlot(&F::GetGlyphInfo);
  device_font_[8] = SiSlot(&F::GetDeviceFontMetrics);
  device_font_[9] = SiSlot(&F::GetDeviceTextWidth);
}

// The five belong together: the last four treat the handle as the FILE that OpenRealFile made, so
// they should be put in before the player opens its first file.
void RecordingHost::UseFileFunctions() {
  using F = RecordingHostFunctions;
  file_[0] = SiSlot(&F::OpenRealFile);
  file_[1] = SiSlot(&F::CloseRealFile);
  file_[2] = SiSlot(&F::ReadRealFile);
  file_[3] = SiSlot(&F::RealFileSize);
  file_[4] = SiSlot(&F::SeekRealFile);
}

int RecordingHost::SharedBlockUsers(uint32_t size) {
  // Looks with find, as indexing the map would add an entry for a size nobody asked for.
  auto it = SharedBlocks().find(size);
  return it == SharedBlocks().end() ? 0 : it->second.users;
}

void RecordingHost::UsePersistentData() { root_.tables[kSiPersistentData] = persistent_; }

void RecordingHost::UsePersistentBlocks() {
  client_[10] = SiSlot(&RecordingHostFunctions::ReadPersistentBlock);
}

void RecordingHost::UseExtension() {
  // The size and the pointer change together: until now the root has the minimum size, and
  // FSCommandEx cannot be reached through it.
  root_.size = kSiRootExtendedSize;
  root_.extension = &extension_;
}

RecordingHost* RecordingHost::From(ZQ_Object* handle) {
  // The cast checks nothing: host_context must have been set to this RecordingHost before the
  // handle's first host call.
  return static_cast<RecordingHost*>(handle->host_context);
}

void RecordingHost::Record(const char* name, ZQ_Object* handle) {
  // The order counts: the call is listed, then the clock moves, then the hook runs, so the hook
  // sees both. Since most functions record before they read the host's fields, a hook can still
  // change the answer of the very call it was told of, such as battery_level.
  calls.push_back(name);
  if (clock && slow_call == name) clock->Advance(slow_call_ms);
  if (on_call) on_call(name, handle);
}

int RecordingHost::Count(const std::string& name) const {
  // Compares whole names, so "FSCommand" does not count calls of FSCommandEx.
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}
