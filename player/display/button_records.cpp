#include "player/display/button_records.h"

#include "player/display/character_entry.h"
#include "player/display/color_records.h"
#include "player/display/filter_list.h"

namespace {

constexpr uint8_t kRecordStateMask = 0x0F;
constexpr uint8_t kRecordHasFilters = 0x10;
constexpr uint8_t kRecordHasBlendMode = 0x20;
constexpr int kFirstFilterVersion = 8;

// The tag body of a character as a reader's whole data: nothing before or
// after it can be read.
void AttachBody(SwfReader* r, const uint8_t* data, int32_t length) {
  r->AttachBuffer(nullptr, data, data ? (length > 0 ? length : 0) : 0);
}

}  // namespace

ButtonRecordReader::ButtonRecordReader(const CharacterEntry* button, int version)
    : version_(version), button2_(button && button->tag_code == kButton2TagCode) {
  shared_cxform_.SetIdentity();
  if (!button || button->type != kCharacterButton) {
    corrupt_ = true;
    return;
  }
  AttachBody(&reader_, button->data, button->data_length);
  if (button2_) {
    // The offset counts from its own field.
    const int32_t offset = reader_.ReadU16();
    actions_ = offset;
  } else if (button->u.button.cxform_data) {
    // One colour transform for every record of an old button.
    SwfReader cx;
    AttachBody(&cx, button->u.button.cxform_data, button->u.button.cxform_length);
    ReadColorTransform(&cx, &shared_cxform_, false);
    if (!cx.Ok()) corrupt_ = true;
  }
  if (!reader_.Ok()) corrupt_ = true;
}

int ButtonRecordReader::Next(ButtonRecord* out) {
  if (corrupt_) return kCorrupt;
  const uint8_t flags = reader_.ReadU8();
  if (!reader_.Ok()) {
    corrupt_ = true;
    return kCorrupt;
  }
  if (flags == 0) {
    if (!button2_) actions_ = reader_.Position();
    return kEnd;
  }
  out->states = flags & kRecordStateMask;
  out->character_id = reader_.ReadU16();
  out->depth = reader_.ReadU16();
  reader_.ReadMatrix(&out->matrix);
  if (button2_) {
    ReadColorTransform(&reader_, &out->cxform, true);
  } else {
    out->cxform = shared_cxform_;
  }
  out->has_filters = 0;
  // Filter lists and blend modes mean nothing to older movies: their flags
  // are not followed by any data there.
  if (version_ >= kFirstFilterVersion) {
    if (flags & kRecordHasFilters) {
      SkipFilterList(&reader_);
      out->has_filters = 1;
    }
    if (flags & kRecordHasBlendMode) reader_.Skip(1);
  }
  if (!reader_.Ok()) {
    corrupt_ = true;
    return kCorrupt;
  }
  return kRecord;
}

ButtonConditionReader::ButtonConditionReader(const CharacterEntry* button)
    : data_(button ? button->data : nullptr),
      length_(button && button->data ? button->data_length : 0),
      position_(0) {
  if (!button || button->type != kCharacterButton || button->tag_code != kButton2TagCode) return;
  if (length_ < 2) {
    corrupt_ = true;
    return;
  }
  position_ = data_[0] | data_[1] << 8;
}

int ButtonConditionReader::Next(uint16_t* conditions, const uint8_t** actions, int32_t* length) {
  if (corrupt_) return kCorrupt;
  if (position_ == 0) return kEnd;
  const int32_t start = position_;
  // Size word and condition word.
  if (start < 0 || start > length_ - 4) {
    corrupt_ = true;
    return kCorrupt;
  }
  const int32_t size = data_[start] | data_[start + 1] << 8;
  *conditions = static_cast<uint16_t>(data_[start + 2] | data_[start + 3] << 8);
  int32_t end;
  if (size == 0) {
    end = length_;
    position_ = 0;
  } else {
    // A record that ends before its own fields or past the tag is corrupt;
    // each record moves the walk on, so it always ends.
    end = start + size;
    if (size < 4 || end > length_) {
      corrupt_ = true;
      return kCorrupt;
    }
    position_ = end;
  }
  *actions = data_ + start + 4;
  *length = end - (start + 4);
  return kRecord;
}

bool FindButtonReleaseActions(const CharacterEntry* button, int version, const uint8_t** actions,
                              int32_t* length) {
  *actions = nullptr;
  *length = 0;
  ButtonRecordReader records(button, version);
  ButtonRecord record;
  int r;
  while ((r = records.Next(&record)) == ButtonRecordReader::kRecord) {
  }
  if (r != ButtonRecordReader::kEnd) return false;
  const int32_t start = records.actions_position();
  if (start < button->data_length) {
    *actions = button->data + start;
    *length = button->data_length - start;
  }
  return true;
}
