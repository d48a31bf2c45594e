// The player as the data layer reaches it: the script machine, the
// registries that XML documents and SharedObjects live in, the running
// code's domain and time zone, method calls by name, and the host's shared
// memory and persistent store. CorePlayer implements it; the data layer
// knows nothing else of the player.
#ifndef PLAYER_DATA_DATA_PLAYER_H_
#define PLAYER_DATA_DATA_PLAYER_H_

#include <cstdint>

#include "player/script/script_machine.h"

class AsObject;
struct AsValue;
struct EI_Text;
class PlayerEvent;
class SharedObjectManager;
struct SecurityDomain;
class XMLNode;
class XmlRegistry;

class DataPlayer : public ScriptMachine {
 public:
  // ---- Registries ----
  virtual XmlRegistry& xml_registry() = 0;
  virtual SharedObjectManager& shared_objects() = 0;
  // Whether texts of the running movie are in the host's code page.
  virtual bool UseCodepage() = 0;
  // The script face of XML nodes, which the player's natives give: a
  // document node bound to its XML object (false when it could not be),
  // and the node accessors of a node's object.
  virtual bool BindXmlDocument(AsObject* object, XMLNode* document) = 0;
  virtual bool AddXmlNodeAccessors(AsObject* object) = 0;

  // ---- The running code ----
  virtual SecurityDomain* CurrentSecurityDomain(bool strict) = 0;
  // Minutes from UTC of the local time now.
  virtual int16_t GetTimezoneOffset() = 0;
  // The class registered (Object.registerClass) under the name for the
  // running code, as that code registers; null when none is.
  virtual AsObject* FindRunningCodeClass(const char* name) = 0;
  // Calls the object's method with argc arguments from the operand stack;
  // ToEnd also runs the actions the call queued. False when nothing ran.
  virtual bool CallMethodByName(AsObject* object, const char* name, int argc) = 0;
  virtual bool CallMethodToEnd(AsObject* object, const char* name, int argc) = 0;
  virtual bool LookupVariableByName(AsObject* object, const char* name, AsValue* out) = 0;
  // Posts an event to the player's event dispatch; false when it was not
  // taken.
  virtual bool PostEvent(PlayerEvent* event, bool force) = 0;

  // ---- The host's shared memory and persistent store ----
  // Each gives the answer of a host that does not answer when there is no
  // host (null, 0).
  virtual void* GetSharedMemory(uint32_t size) = 0;
  virtual void FreeSharedMemory(void* block) = 0;
  virtual int32_t SetPersistentData(const EI_Text* movie, const EI_Text* item, const void* data,
                                    uint32_t size, int32_t id) = 0;
  virtual int32_t GetPersistentDataSize(const EI_Text* movie, const EI_Text* item,
                                        int32_t id) = 0;
  virtual int32_t GetPersistentData(const EI_Text* movie, const EI_Text* item, void* buffer,
                                    uint32_t size, int32_t id) = 0;
  // 1: *size set.
  virtual int32_t GetMaxPersistentStorage(const EI_Text* movie, uint32_t* size) = 0;
  virtual void CancelSharedObjectRequest(int32_t id) = 0;

  // ---- Parsing outside data ----
  // A parse of outside data (an XML text, loaded variables, a style sheet)
  // runs between BeginOutsideParse and EndOutsideParse (OutsideParse
  // below): an allocation that fails meanwhile stops the parse, not the
  // player, and ParseHasRoom turns false once one did, or once the parse
  // has taken the heap down to its reserve. The parser then stops as it
  // does when out of memory.
  virtual void BeginOutsideParse() = 0;
  virtual void EndOutsideParse() = 0;
  virtual bool ParseHasRoom() = 0;

 protected:
  DataPlayer() {}
  ~DataPlayer() {}
};

// A parse of outside data for the length of a scope.
class OutsideParse {
 public:
  explicit OutsideParse(DataPlayer* player) : player_(player) {
    if (player_) player_->BeginOutsideParse();
  }
  ~OutsideParse() {
    if (player_) player_->EndOutsideParse();
  }
  OutsideParse(const OutsideParse&) = delete;
  OutsideParse& operator=(const OutsideParse&) = delete;
  bool HasRoom() const { return !player_ || player_->ParseHasRoom(); }

 private:
  DataPlayer* player_;
};

#endif  // PLAYER_DATA_DATA_PLAYER_H_
