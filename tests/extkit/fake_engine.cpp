/*
 * Imitates a script engine, and a security context, that callers reach through tables of C
 * functions. Constructing a FakeEngine makes it the current one, and the engine functions find it
 * through that static pointer, log their entry number and return the result code the test has set
 * for that entry. Property values live in one field per type, whatever the object or name. Objects
 * and argument lists belong to the FakeEngine, so the raw pointers it hands out are good only
 * while it lives.
 */
#include "tests/extkit/fake_engine.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

FakeEngine* FakeEngine::current = nullptr;

namespace {

// Needs a live FakeEngine, as current is not checked. The entry is logged before the function does
// its work, so calls that then fail are counted too.
FakeEngine& E(int entry) {
  FakeEngine::current->entries.push_back(entry);
  return *FakeEngine::current;
}

int32_t Attach(IQVActionScriptEngine* engine) {
  FakeEngine& e = E(0);
  e.attached.push_back(engine);
  return e.result[0];
}

int32_t BeginMethodCall(IQVCallContext*) { return E(7).result[7]; }

int32_t GetIntegerProperty(IQVObject*, const char* name, int32_t* out) {
  FakeEngine& e = E(11);
  e.last_property = name;
  *out = e.int_value;
  return e.result[11];
}

int32_t GetStringProperty(IQVObject*, const char* name, char* buffer, int32_t size) {
  FakeEngine& e = E(12);
  e.last_property = name;
  // strncpy leaves out the terminator when the text fills the space, so the last byte is set by
  // hand. A size of 0 leaves the buffer untouched.
  if (size > 0) {
    strncpy(buffer, e.string_value.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
  }
  return e.result[12];
}

int32_t SetIntegerProperty(IQVObject*, const char* name, int32_t value) {
  FakeEngine& e = E(14);
  e.last_property = name;
  // GetIntegerProperty reads this same field, so a value set here comes back from the next get,
  // even if this call reports a failure.
  e.int_value = value;
  return e.result[14];
}

int32_t SetStringProperty(IQVObject*, const char* name, const char* text) {
  FakeEngine& e = E(15);
  e.last_property = name;
  e.string_value = text;
  return e.result[15];
}

int32_t GetArgumentCount(IQVArgumentList* list, int32_t* count) {
  FakeEngine& e = E(17);
  *count = static_cast<int32_t>(list->items.size());
  return e.result[17];
}

// Like a real engine: at most capacity - 1 characters and a terminator.
int32_t GetArgumentText(IQVArgumentList* list, char* buffer, int32_t capacity, int32_t index) {
  FakeEngine& e = E(19);
  if (e.result[19]) return e.result[19];
  if (index < 0 || static_cast<size_t>(index) >= list->items.size() || capacity <= 0) return -1;
  const std::string& text = list->items[index].text;
  // One byte is kept for the terminator: "hello" with a capacity of 4 gives n = 3 and the buffer
  // "hel".
  size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

int32_t GetArgumentObject(IQVArgumentList* list, IQVObject** out, int32_t index) {
  FakeEngine& e = E(20);
  if (e.result[20]) return e.result[20];
  if (index < 0 || static_cast<size_t>(index) >= list->items.size()) return -1;
  if (list->items[index].kind != FakeArgument::kObject) return -1;
  *out = list->items[index].object;
  return 0;
}

int32_t NewArgumentList(int32_t count, IQVArgumentList** out) {
  FakeEngine& e = E(21);
  if (e.result[21]) return e.result[21];
  e.lists.push_back(std::make_unique<IQVArgumentList>());
  // Creates the items up front, because SetArgumentNumber accepts only indexes from 0 to count - 1
  // and does not grow the list.
  e.lists.back()->items.resize(static_cast<size_t>(count));
  *out = e.lists.back().get();
  return 0;
}

int32_t SetArgumentNumber(IQVArgumentList* list, int32_t index, double value) {
  FakeEngine& e = E(23);
  if (e.result[23]) return e.result[23];
  if (index < 0 || static_cast<size_t>(index) >= list->items.size()) return -1;
  list->items[index].kind = FakeArgument::kNumber;
  list->items[index].number = value;
  return 0;
}

int32_t CallMethod(IQVObject* object, const char* method, IQVArgumentList* list) {
  FakeEngine& e = E(27);
  e.callbacks.push_back({object, method, list->items});
  // The call is recorded before the hook runs, so the hook can find it in callbacks. The result is
  // read afterwards, so the hook can still choose it.
  if (e.on_callback) e.on_callback(object);
  return e.result[27];
}

int32_t RequestUpdates(IQVObject* object) {
  FakeEngine& e = E(28);
  e.update_requests.push_back(object);
  return e.result[28];
}

int32_t EndUpdates(IQVObject* object) {
  FakeEngine& e = E(29);
  e.update_ends.push_back(object);
  return e.result[29];
}

int32_t RetainObject(IQVObject* object) {
  FakeEngine& e = E(30);
  if (e.result[30]) return e.result[30];
  ++object->retained;
  return 0;
}

int32_t ReleaseObject(IQVObject* object) {
  FakeEngine& e = E(31);
  // The count drops whatever result is returned, whereas RetainObject leaves it alone when told to
  // fail.
  --object->retained;
  return e.result[31];
}

int32_t GetNumberProperty(IQVObject*, const char* name, double* out) {
  FakeEngine& e = E(34);
  e.last_property = name;
  *out = e.number_value;
  return e.result[34];
}

int32_t GetBooleanProperty(IQVObject*, const char* name, int32_t* out) {
  FakeEngine& e = E(35);
  e.last_property = name;
  *out = e.bool_value;
  return e.result[35];
}

int32_t SetNumberProperty(IQVObject*, const char* name, double value) {
  FakeEngine& e = E(36);
  e.last_property = name;
  e.number_value = value;
  return e.result[36];
}

int32_t SetBooleanProperty(IQVObject*, const char* name, int32_t value) {
  FakeEngine& e = E(37);
  e.last_property = name;
  e.bool_value = value;
  return e.result[37];
}

IQVActionScriptEngineTable MakeEngineTable() {
  // The empty braces make every entry null, so an entry without an assignment below cannot be
  // called.
  IQVActionScriptEngineTable t = {};
  t.Attach = Attach;
  t.BeginMethodCall = BeginMethodCall;
  t.GetIntegerProperty = GetIntegerProperty;
  t.GetStringProperty = GetStringProperty;
  t.SetIntegerProperty = SetIntegerProperty;
  t.SetStringProperty = SetStringProperty;
  t.GetArgumentCount = GetArgumentCount;
  t.GetArgumentText = GetArgumentText;
  t.GetArgumentObject = GetArgumentObject;
  t.NewArgumentList = NewArgumentList;
  t.SetArgumentNumber = SetArgumentNumber;
  t.CallMethod = CallMethod;
  t.RequestUpdates = RequestUpdates;
  t.EndUpdates = EndUpdates;
  t.RetainObject = RetainObject;
  t.ReleaseObject = ReleaseObject;
  t.GetNumberProperty = GetNumberProperty;
  t.GetBooleanProperty = GetBooleanProperty;
  t.SetNumberProperty = SetNumberProperty;
  t.SetBooleanProperty = SetBooleanProperty;
  return t;
}

const IQVActionScriptEngineTable kEngineTable = MakeEngineTable();

static_assert(std::is_standard_layout<FakeSecurityContext>::value, "context found from its field");

FakeSecurityContext& S(IQVSecurityContext* context) {
  // Valid only while the context is the first field of a standard-layout class, since only then do
  // the two share an address. The assertion above checks the layout but not the position of the
  // field.
  return *reinterpret_cast<FakeSecurityContext*>(context);
}

int32_t Retain(IQVSecurityContext* c) { return ++S(c).retains, 0; }
int32_t Release(IQVSecurityContext* c) { return ++S(c).releases, 0; }
// Hands out a pointer into the bits vector, good until that vector is resized or destroyed. Both
// outputs are set even when the result is a failure.
int32_t GetPermissions(IQVSecurityContext* c, const uint32_t** bits, int32_t* words) {
  FakeSecurityContext& s = S(c);
  *bits = s.bits.data();
  *words = static_cast<int32_t>(s.bits.size());
  return s.permissions_result;
}

const IQVSecurityContextTable kSecurityTable = {Retain, Release, nullptr, GetPermissions};

}  // namespace

FakeEngine::FakeEngine() : engine_{&kEngineTable} { current = this; }

FakeEngine::~FakeEngine() {
  // If a newer engine has taken over, ending this one must not clear the newer one's pointer.
  if (current == this) current = nullptr;
}

int FakeEngine::Count(int entry) const {
  int n = 0;
  // The comparison is evaluated first and adds 0 or 1: with entries 7, 12, 7, Count(7) is 2.
  for (int e : entries) n += e == entry;
  return n;
}

IQVObject* FakeEngine::NewObject(const char* name) {
  objects.push_back(std::make_unique<IQVObject>());
  objects.back()->name = name;
  return objects.back().get();
}

IQVArgumentList* FakeEngine::Arguments(IQVObject* callback, const char* method,
                                       std::vector<std::string> more) {
  // Builds the order object, method name, then extra texts, so two extras give four items with the
  // first extra at index 2. No entry is logged, unlike a list made through the table.
  IQVArgumentList* list = EmptyArguments();
  FakeArgument object;
  object.kind = FakeArgument::kObject;
  object.object = callback;
  list->items.push_back(object);
  FakeArgument name;
  name.kind = FakeArgument::kText;
  name.text = method;
  list->items.push_back(name);
  for (const std::string& text : more) {
    FakeArgument a;
    a.kind = FakeArgument::kText;
    a.text = text;
    list->items.push_back(a);
  }
  return list;
}

IQVArgumentList* FakeEngine::EmptyArguments() {
  lists.push_back(std::make_unique<IQVArgumentList>());
  return lists.back().get();
}

FakeSecurityContext::FakeSecurityContext() : context_{&kSecurityTable} {}
