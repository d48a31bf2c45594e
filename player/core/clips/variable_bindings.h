// What binds timeline variables to text fields: the text fields bound to
// each variable name (a chain per name, newest first, names compared
// ignoring case), the table from qualified variable name to the property
// that holds it, the guard of the end-of-frame refresh, and the table of
// clip property names that scripts write "_x"-style.
//
// Both tables are made on first use from the engine context that owns
// them. The variable table holds one reference of each name it keys; a
// property leaves the table before it goes (the object removes it).
#ifndef PLAYER_CORE_VARIABLE_BINDINGS_H_
#define PLAYER_CORE_VARIABLE_BINDINGS_H_

#include <cstdint>

#include "player/runtime/hash_table.h"

class AsName;
class EditText;
class HashTableOwner;
struct AsProperty;

class VariableBindings {
 public:
  VariableBindings() {}
  ~VariableBindings() { Destroy(); }
  VariableBindings(const VariableBindings&) = delete;
  VariableBindings& operator=(const VariableBindings&) = delete;

  // The engine context the tables come from; null makes none.
  void set_owner(HashTableOwner* owner) { owner_ = owner; }
  void Destroy();

  // ---- Text fields bound to a variable name ----
  // Asked by every variable store: inline, whatever source the caller's
  // compile batch holds.
  bool HasBoundFields() const { return fields_ && fields_->count() != 0; }
  // Puts the field at the head of the name's chain (the name is copied as
  // the key); false without memory.
  bool AddField(const char* name, EditText* field);
  // Unlinks the field from the name's chain; the entry goes with its last
  // field. False when the field was not bound to the name.
  bool RemoveField(const char* name, EditText* field);
  // The fields bound to the name, newest first: the first, then each
  // next one; null at the end.
  EditText* FirstField(const char* name) const;
  EditText* NextField(const char* name, const EditText* after) const;
  int FieldCount(const char* name) const;
  void ClearFields();

  // ---- Timeline variables by qualified name ----
  // Maps the name to the property (one reference of the name kept).
  bool EnterVariable(AsName* qualified, AsProperty* property);
  // Removes the entry when the name maps to this very property.
  bool RemoveVariable(AsName* qualified, AsProperty* property);
  AsProperty* FindVariable(AsName* qualified) const;
  // Calls visit for every entry's property; visit must not change the
  // table.
  void ForEachVariable(void (*visit)(AsProperty* property, void* argument), void* argument) const;
  void ClearVariables();
  uint32_t variable_count() const;

  // ---- Re-entry guard of the refresh ----
  bool updating() const { return updating_ != 0; }
  void set_updating(bool on) { updating_ = on ? 1 : 0; }

  // ---- Clip property names ----
  // The table, made with the first _global object or on first use (null
  // without memory).
  HashTable* PropertyNames();

 // One link of a name's chain of fields (a head record without a field
  // starts each chain).
  struct FieldLink;

 private:
  FieldLink* Chain(const char* name) const;
  bool MakeFieldTable();
  bool MakeVariableTable();

  HashTableOwner* owner_ = nullptr;
  HashTable* fields_ = nullptr;
  HashTable* variables_ = nullptr;
  HashTable* property_names_ = nullptr;
  int32_t updating_ = 0;
};

#endif  // PLAYER_CORE_VARIABLE_BINDINGS_H_
