// The six accessors of an XML document: contentType, docTypeDecl,
// ignoreWhite, loaded, status and xmlDecl (getter 2k, setter 2k + 1). They
// answer only on XML objects; a setter given nothing, or undefined, does
// nothing, so a property stays unset until a script gives it a value.
#include "player/core/native_table_dispatchers.h"
#include "player/core/native_args.h"
#include "player/data/xml_node.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"

namespace {

// The values follow the order of the names in kDocumentAccessorNames: ignoreWhite is the third
// name, so it takes 4 and 5. Reordering one side alone would bind names to the wrong accessor.
enum DocumentAccessor : int32_t {
  kGetContentType = 0,
  kSetContentType = 1,
  kGetDocTypeDecl = 2,
  kSetDocTypeDecl = 3,
  kGetIgnoreWhite = 4,
  kSetIgnoreWhite = 5,
  kGetLoaded = 6,
  kSetLoaded = 7,
  kGetStatus = 8,
  kSetStatus = 9,
  kGetXmlDecl = 10,
  kSetXmlDecl = 11,
};

constexpr char kFormEncoding[] = "application/x-www-form-urlencoded";

// The text is made for the SWF version of the node, which need not be the one now running. A null
// text becomes the empty string.
void SetText(AsNativeCall* call, const XMLNode* node, const char* text) {
  CorePlayer* player = call->player;
  call->result.SetCString(player->ScriptAllocator(), text ? text : "", node->GetSwfVersion(),
                          player->PlatformCodePage());
}

// A null buffer means the property was never set; the result is then left untouched, which differs
// from answering an empty string.
void SetBufferText(AsNativeCall* call, const XMLNode* node, const StringBuffer* text) {
  if (text) SetText(call, node, text->c_str());
}

// A member of the document object's prototype, or null.
const AsValue* PrototypeMember(AsNativeCall* call, XMLNode* node, const char* name) {
  // A node without a linked script object falls back to the object the call was made on.
  AsObject* owner = node->scriptObject ? node->scriptObject
                                       : call->player->ObjectOfValue(&call->self);
  AsObject* prototype = owner ? owner->GetPrototype(node->GetSwfVersion()) : nullptr;
  return prototype ? prototype->GetPropertyValue(name) : nullptr;
}

// The first source that has a value wins: the node's own type once contentTypeDefault is clear,
// then the prototype's member, then the form encoding.
void GetContentType(AsNativeCall* call, XMLNode* node) {
  if (!node->contentTypeDefault) {
    SetBufferText(call, node, node->contentType);
    return;
  }
  // Below version 6 a contentType placed on the prototype is ignored. A member that cannot be
  // converted to text also falls through to the form encoding.
  if (node->GetSwfVersion() >= 6) {
    const AsValue* member = PrototypeMember(call, node, "contentType");
    if (member && member->GetType() != AsValue::kTypeUndefined) {
      ScopedText text(call->player, call->player->ValueToString(member));
      if (text.get()) {
        SetText(call, node, text.get());
        return;
      }
    }
  }
  SetText(call, node, kFormEncoding);
}

// An explicit on or off on the node decides alone. Only the unset state asks the prototype, in
// every SWF version, and a missing or undefined member there counts as false.
void GetIgnoreWhite(AsNativeCall* call, XMLNode* node) {
  bool on = node->ignoreWhite == XMLNode::kIgnoreWhiteOn;
  if (node->ignoreWhite == XMLNode::kIgnoreWhiteUnset) {
    const AsValue* member = PrototypeMember(call, node, "ignoreWhite");
    on = member && member->GetType() != AsValue::kTypeUndefined &&
         call->player->ValueToBoolean(member);
  }
  call->result.SetBoolean(call->player->ScriptAllocator(), on);
}

}  // namespace

void XmlDocumentProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  XMLNode* node = ValueToXmlDocument(&call->self);
  if (!node) return;
  NativeArgs args(call);
  const bool setter = (call->index & 1) != 0;
  if (setter && !args.Given(0)) return;
  CorePlayer* player = call->player;
  switch (call->index) {
    case kGetContentType: GetContentType(call, node); return;
    case kGetDocTypeDecl: SetBufferText(call, node, node->docTypeDecl); return;
    case kGetIgnoreWhite: GetIgnoreWhite(call, node); return;
    case kGetLoaded:
      // The field is a pointer, so null (never set) stays distinct from a stored false.
      if (node->loaded) call->result.SetBoolean(args.cells, *node->loaded != 0);
      return;
    case kGetStatus: call->result.SetInt(args.cells, node->status); return;
    case kGetXmlDecl: SetBufferText(call, node, node->xmlDecl); return;
    case kSetIgnoreWhite: node->SetIgnoreWhite(player->ValueToBoolean(args.Arg(0))); return;
    case kSetLoaded: node->SetLoaded(player->ValueToBoolean(args.Arg(0))); return;
    case kSetStatus: {
      // The low 8 bits of the integer part: the lowest byte of its halves.
      const FixedNumber n = player->ValueToNumber(args.Arg(0));
      // The byte is kept signed: a low byte of 0xC8 is stored, and read back, as -56. NaN becomes
      // 0.
      node->status = static_cast<int8_t>(n.IsNaN() ? 0 : (n.h[3] & 0xFF));
      return;
    }
    case kSetContentType:
    case kSetDocTypeDecl:
    case kSetXmlDecl: {
      // The three text setters share this conversion; when it fails, the old value stays.
      ScopedText text(player, player->ValueToString(args.Arg(0)));
      if (!text.get()) return;
      if (call->index == kSetContentType) {
        node->SetContentType(text.get());
      } else if (call->index == kSetDocTypeDecl) {
        node->SetDocTypeDecl(text.get());
      } else {
        node->SetXmlDecl(text.get());
      }
      return;
    }
    default: return;
  }
}
