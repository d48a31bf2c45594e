// The engine's side of native table 5: the call record over the script
// machine's native call, handed to the port's dispatcher.
#include "player/host/device_native_call.h"

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/date_time_value.h"
#include "player/core/movies/movie.h"
#include "player/display/bitmap_smoothing.h"
#include "player/host/host_call.h"
#include "player/host/platform_player.h"
#include "player/host/port_functions.h"
#include "player/script/as_name.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"

namespace {

// Adapts one script native call to the interface the port sees. It holds two borrowed pointers and
// no state of its own, so its const methods can still write the call's result through record_.
class NativeCallRecord final : public DeviceNativeCall {
 public:
  NativeCallRecord(AsNativeCall* record, PlatformPlayer* player)
      : record_(record), player_(player) {}

  // Null for a player without a host. The conversions and result setters go through player_, so
  // the dispatcher must refuse such a call before using them.
  PlatformPlayer* Player() const override { return player_; }
  const void* EngineAddress() const override { return record_->player; }
  int32_t Selector() const override { return record_->index; }
  int ArgumentCount() const override { return record_->argc; }

  // Scaling comes before truncation so that decimals survive: 1.5 with scale 1000 gives 1500,
  // while truncating first would give 1000.
  int64_t IntegerPart(int i, int64_t scale) const override {
    FixedNumber n = Number(i);
    if (scale != 1) n.Mul(FixedNumber(scale));
    return date_time::IntegerPart(n);
  }

  char* Text(int i) const override {
    const AsValue* v = Argument(i);
    return v ? player_->ValueToString(v) : nullptr;
  }
  // Takes null, so the result of Text can be passed back unchecked, even for a missing argument.
  void FreeText(char* text) const override {
    if (text) player_->ScriptAllocator()->Free(text);
  }

  void ResultNumber(int64_t value) const override {
    record_->result.SetNumber(player_->ScriptAllocator(), FixedNumber(value));
  }
  void ResultBoolean(bool value) const override {
    record_->result.SetBoolean(player_->ScriptAllocator(), value);
  }
  // A platform code page of 0 is handed on as 1.
  void ResultString(const char* text) const override {
    const int code_page = player_->PlatformCodePage();
    record_->result.SetCString(player_->ScriptAllocator(), text, player_->GetActiveSwfVersion(),
                               code_page ? code_page : 1);
  }

  // An object-typed value holding a null pointer is kNullObject, while a missing or non-object
  // argument is kNoObject. The outputs are written only for kObject, so the caller must set them
  // beforehand.
  ObjectKind ObjectArgument(int i, const void** object, int* property_count) const override {
    const AsValue* v = Argument(i);
    if (!v || v->GetType() != AsValue::kTypeObject) return kNoObject;
    AsObject* o = v->GetObject();
    if (!o) return kNullObject;
    if (object) *object = o;
    if (property_count) *property_count = o->CountProperties();
    return kObject;
  }

  void PropertyTexts(int i, bool (*wanted)(const char* name),
                     void (*take)(void* context, const char* name, const char* value),
                     void* context) const override {
    AsObject* object = Object(i);
    if (!object) return;
    // The names are copied into strings because the property list may change once conversions
    // start; walking it during them could follow a dead link.
    std::vector<std::string> names;
    for (AsProperty* p = object->first_property(); p; p = p->next) {
      const char* name = p->name ? p->name->text() : nullptr;
      // A null wanted accepts every named property.
      if (name && (!wanted || wanted(name))) names.emplace_back(name);
    }
    Allocator* allocator = player_->ScriptAllocator();
    for (const std::string& name : names) {
      const AsValue* found = object->GetPropertyValue(name.c_str());
      // An earlier conversion may have removed this property; it is then skipped. One added
      // meanwhile is not visited.
      if (!found) continue;
      AsValue copy = AsValue::Undefined();
      copy.Copy(allocator, found);
      char* value = player_->ValueToString(&copy);
      copy.Release(allocator);
      // The text is lent for the duration of take and freed right after, so take must copy what it
      // keeps.
      take(context, name.c_str(), value);
      FreeText(value);
    }
  }

  bool SetNumberProperty(int i, const char* name, int64_t value) const override {
    AsObject* o = Object(i);
    // The comma drops the setter's own result: true means only that the argument held an object.
    return o && (o->SetNumberProperty(name, FixedNumber(value), 0, 0), true);
  }
  bool SetBooleanProperty(int i, const char* name, bool value) const override {
    AsObject* o = Object(i);
    return o && (o->SetBooleanProperty(name, value, 0, 0), true);
  }
  bool SetStringProperty(int i, const char* name, const char* value) const override {
    AsObject* o = Object(i);
    return o && (o->SetStringProperty(name, value, 0), true);
  }

  // Reads the player passed in, not the calling one; on false the outputs are untouched.
  bool RootFrames(PlatformPlayer* player, int32_t* current, int32_t* count) const override {
    const Movie* root = player ? player->movies().level_zero() : nullptr;
    if (!root) return false;
    *current = root->current_frame;
    *count = root->frame_count;
    return true;
  }
  int32_t BitmapSmoothing() const override { return GetBitmapSmoothing(); }
  // The :: is needed: without it the name finds this member, which would call itself without end.
  void SetBitmapSmoothing(int32_t value) const override { ::SetBitmapSmoothing(value); }

 private:
  const AsValue* Argument(int i) const {
    if (i < 0 || i >= record_->argc || !record_->args) return nullptr;
    return &record_->args[i];
  }
  FixedNumber Number(int i) const {
    const AsValue* v = Argument(i);
    return v ? player_->ValueToNumber(v) : FixedNumber();
  }
  // Gives null both for a non-object and for a null object, so the property setters return false
  // for either.
  AsObject* Object(int i) const {
    const AsValue* v = Argument(i);
    return v && v->GetType() == AsValue::kTypeObject ? v->GetObject() : nullptr;
  }

  AsNativeCall* record_;
  PlatformPlayer* player_;
};

}  // namespace

// The table-5 entry the core's dispatcher calls: the port's dispatcher
// logs every call it gets, so a call of a player without a host reaches it
// too (with no player, which it refuses). Without a port there are no
// device functions: the call is refused with a line and its result stays
// undefined.
void PortDeviceNative(AsNativeCall* call) {
  if (!call || !call->player) return;
  PortInterface* port = InstalledPortInterface();
  if (!port) {
    PortLog(kLogWarning, "ASnative(5,%d): no device functions without a port\n",
            static_cast<int>(call->index));
    return;
  }
  // The record lives on this stack frame, so the port must not keep a reference to it past the
  // call.
  const NativeCallRecord record(call, PlayerOf(HandleOf(call->player)));
  port->CallDeviceNative(record);
}
