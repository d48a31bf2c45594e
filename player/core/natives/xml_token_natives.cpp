// Table 300: the tokens of an XML text as script objects, for the class
// library's XML parser: (text, result array, ignore white) stores one object
// per token under "0", "1", ... with its type, value, empty flag and
// attributes, and answers 0 when the whole text was read, the tokenizer's
// error otherwise, -7 when an object could not be made.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/data/security_context_scope.h"
#include "player/data/xml_tokenizer.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"

namespace {

// A new plain object of the Object class, one reference for the caller.
AsObject* NewPlainObject(const NativeArgs& c) {
  AsObject* object = AsObject::New(c.player, false);
  if (object) c.player->SetObjectClass(object, "Object", false);
  return object;
}

void SetTokenText(const NativeArgs& c, AsObject* object, const char* name, const char* text) {
  AsValue v = AsValue::Undefined();
  v.SetCString(c.cells, text ? text : "", c.player->GetActiveSwfVersion(),
               c.player->PlatformCodePage() ? c.player->PlatformCodePage() : 1);
  object->SetPropertyByName(name, &v, 0, 0, true);
}

// The token as an object in the array under its index; false without
// memory.
bool StoreToken(const NativeArgs& c, AsObject* array, int32_t index, const XmlToken& token) {
  AsObject* entry = NewPlainObject(c);
  AsObject* attrs = entry ? NewPlainObject(c) : nullptr;
  if (!attrs) {
    if (entry) entry->Release(c.cells);
    return false;
  }
  AsValue type = AsValue::Undefined();
  type.SetInt(c.cells, token.kind);
  entry->SetPropertyByName("type", &type, 0, 0, true);
  SetTokenText(c, entry, "value", token.text);
  entry->SetBooleanProperty("empty", token.empty != 0, 0, 0);
  for (const XmlAttribute* a = token.attributes; a; a = a->next) SetTokenText(c, attrs, a->name, a->value);
  AsValue attrs_value = AsValue::Undefined();
  attrs_value.SetObject(c.cells, attrs);
  attrs->Release(c.cells);
  entry->SetPropertyByName("attrs", &attrs_value, 0, 0, true);
  AsValue entry_value = AsValue::Undefined();
  entry_value.SetObject(c.cells, entry);
  entry->Release(c.cells);
  StringBuffer name(c.cells, 5);
  name.AppendInt(index, 10);
  array->SetPropertyByName(name.c_str(), &entry_value, 0, 0, true);
  return true;
}

}  // namespace

void XmlTokenProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  if (c.argc() != 3) return;
  AsObject* array = c.Arg(1)->GetObject();
  if (!array) return;
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!text.get()) return;
  SecurityContextScope scope(c.player);
  scope.EnterForObject(c.call->self.GetObject());
  XmlTokenizer tokenizer(c.cells);
  tokenizer.SetInput(text.get(), c.player->GetActiveSwfVersion(), c.player->UseCodepage(), false,
                     c.player->ValueToBoolean(c.Arg(2)));
  XmlToken token;
  token.Init(c.cells);
  int32_t status = XmlTokenizer::kTokenRead;
  for (int32_t index = 0; status == XmlTokenizer::kTokenRead; ++index) {
    status = tokenizer.NextToken(c.player, &token);
    if (status == XmlTokenizer::kTokenRead && !StoreToken(c, array, index, token)) {
      status = XmlTokenizer::kNoMemory;
    }
  }
  token.Clear();
  call->result.SetInt(c.cells, status == XmlTokenizer::kEnd ? 0 : status);
}
