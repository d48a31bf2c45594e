// The Color class (table 700): the colour transform of the clip that the
// object's own "target" member names, resolved as a target path from the
// calling timeline. Multipliers are 8.8 inside and percentages outside;
// offsets are plain values. A privileged clip stays out of reach of a
// root movie of another context. No method raises a script error.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"

namespace {

enum ColorMethod : int32_t {
  kSetRGB = 0,
  kSetTransform = 1,
  kGetRGB = 2,
  kGetTransform = 3,
};

// One channel's members of a transform object and its fields.
struct Channel {
  const char* multiplier_name;
  const char* offset_name;
  int16_t CxForm::*multiplier;
  int16_t CxForm::*offset;
};

// In the order getTransform sets them.
constexpr Channel kChannels[] = {
    {"ra", "rb", &CxForm::red_multiplier, &CxForm::red_offset},
    {"ga", "gb", &CxForm::green_multiplier, &CxForm::green_offset},
    {"ba", "bb", &CxForm::blue_multiplier, &CxForm::blue_offset},
    {"aa", "ab", &CxForm::alpha_multiplier, &CxForm::alpha_offset},
};

CharacterInstance* TargetInstance(const NativeArgs& c) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  AsProperty* target = self ? self->FindPropertyByName("target") : nullptr;
  if (!target || target->value.GetType() == AsValue::kTypeUndefined) return nullptr;
  ScopedText path(c.player, c.player->ValueToString(&target->value));
  Timeline* base = c.call->caller ? c.call->caller : c.player->movies().level_zero();
  Timeline* clip = path.get() && base ? c.player->FindTarget(base, path.get(), false) : nullptr;
  CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance || instance->timeline != clip) return nullptr;
  SecurityContext* own = c.player->TimelineSecurityContext(clip);
  SecurityContext* root = c.player->TimelineSecurityContext(c.player->movies().level_zero());
  if (own && own->IsPrivileged() && root != own) return nullptr;
  return instance;
}

// A script changed the clip's colours: timeline placements no longer
// set them.
void Store(CharacterInstance* instance, CxForm cx) {
  cx.UpdateFlags();
  instance->SetCxForm(cx);
  instance->Invalidate();
  instance->flags |= CharacterInstance::kScriptControlled;
}

void SetRGB(const NativeArgs& c, CharacterInstance* instance) {
  if (c.argc() < 1) return;
  const int32_t n = c.player->ValueToInt(c.Arg(0));
  CxForm cx = instance->cxform;
  cx.red_multiplier = cx.green_multiplier = cx.blue_multiplier = 0;
  cx.red_offset = static_cast<int16_t>((n >> 16) & 0xff);
  cx.green_offset = static_cast<int16_t>((n >> 8) & 0xff);
  cx.blue_offset = static_cast<int16_t>(n & 0xff);
  Store(instance, cx);
}

void SetTransform(const NativeArgs& c, CharacterInstance* instance) {
  AsObject* object = c.argc() >= 1 ? c.player->ObjectOfValue(c.Arg(0)) : nullptr;
  if (!object) return;
  CxForm cx = instance->cxform;
  ScopedValue member(c.cells);
  for (const Channel& channel : kChannels) {
    if (c.player->LookupVariableByName(object, channel.multiplier_name, &member.value)) {
      // Percent to 8.8: the integer part of value * 256 / 100.
      FixedNumber n = c.player->ValueToNumber(&member.value);
      n.Mul(FixedNumber(int64_t{256})).Div(FixedNumber(int64_t{100}));
      cx.*channel.multiplier = static_cast<int16_t>(n.ToInt());
    }
    if (c.player->LookupVariableByName(object, channel.offset_name, &member.value)) {
      cx.*channel.offset = static_cast<int16_t>(c.player->ValueToInt(&member.value));
    }
  }
  Store(instance, cx);
}

void GetRGB(const NativeArgs& c, const CxForm& cx) {
  const uint32_t rgb = static_cast<uint32_t>(int32_t{cx.red_offset}) << 16 |
                       static_cast<uint32_t>(int32_t{cx.green_offset}) << 8 |
                       static_cast<uint32_t>(int32_t{cx.blue_offset});
  c.call->result.SetInt(c.cells, static_cast<int32_t>(rgb));
}

void GetTransform(const NativeArgs& c, const CxForm& cx) {
  AsObject* out = c.call->result.NewObject(c.player, false);
  if (!out) return;
  for (const Channel& channel : kChannels) {
    // 8.8 to percent, exactly.
    FixedNumber percent(int64_t{cx.*channel.multiplier} * 100);
    percent.Div(FixedNumber(int64_t{256}));
    out->SetNumberProperty(channel.multiplier_name, percent, 0, 0);
    out->SetNumberProperty(channel.offset_name, FixedNumber(int64_t{cx.*channel.offset}), 0, 0);
  }
}

}  // namespace

void ColorProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  CharacterInstance* instance = TargetInstance(c);
  if (!instance) return;
  switch (call->index) {
    case kSetRGB:
      SetRGB(c, instance);
      break;
    case kSetTransform:
      SetTransform(c, instance);
      break;
    case kGetRGB:
      GetRGB(c, instance->cxform);
      break;
    case kGetTransform:
      GetTransform(c, instance->cxform);
      break;
    default:
      break;
  }
}
