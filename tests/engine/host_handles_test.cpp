// The records a host's data-request functions work through, on objects of
// a movie played by the engine driver: host values read as text, number
// and object; object handles setting, building and reading properties; and
// data-request handles whose progress reaches the movie's object as onData
// and onLoad.
#include "player/core/net/host_handles.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/host_text.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;
using Units = std::vector<uint16_t>;

// The usual creation flags with only the UTF-16 bit cleared, so such a host differs from the
// default one in its text encoding alone.
constexpr uint32_t kCodePageHost = kPortCreationFlags & ~uint32_t{kCreateUTF16HostStrings};

// Each test plays a small movie, picks script objects out of its level 0 and works on them through
// the player's host records. Objects and records belong to the player in driver_, so nothing taken
// from one Play may be used after the next.
class HostHandles : public ::testing::Test {
 protected:
  // Plays the first frame of a movie that runs the script and stops.
  void Play(const std::string& script, uint32_t flags = kPortCreationFlags, int version = 8) {
    swftest::Movie movie(version);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    // Stopping on the first of the two frames keeps later steps from running the script again and
    // replacing the objects under test.
    a.Stop();
    movie.ShowFrame();
    movie.ShowFrame();
    // The old player goes before the new one is made, so two never exist side by side.
    driver_.reset();
    DriverOptions options;
    options.creation_flags = flags;
    driver_.reset(new EngineDriver(options));
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    // A fatal failure leaves only Play, which is why tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(driver_->host().errors.empty());
    // Traces of the script itself are dropped; a later TakeTraces shows only what the test set
    // off.
    driver_->TakeTraces();
  }
  CorePlayer* player() { return driver_->player(); }
  // Script values are set and released with this same allocator, and texts made from them are
  // freed to it.
  Allocator* cells() { return player()->ScriptAllocator(); }
  // The object a level-0 variable holds, or null.
  AsObject* Variable(const char* name) {
    // The value is released before returning, so the pointer is borrowed: it is good only while
    // the movie itself keeps the object, and the caller has no count to give back.
    AsValue value = AsValue::Undefined();
    AsObject* object = nullptr;
    if (player()->GetVariableByName(player()->level_zero(), name, &value) &&
        value.GetType() == AsValue::kTypeObject) {
      object = value.GetObject();
    }
    value.Release(cells());
    return object;
  }
  // The text of an own property, "<none>" when absent.
  std::string Property(AsObject* object, const char* name) {
    AsProperty* property = object->FindPropertyByName(name);
    if (!property) return "<none>";
    char* text = player()->ValueToString(&property->value);
    std::string result = text ? text : "<null>";
    if (text) cells()->Free(text);
    return result;
  }
  // A host text in the UTF-16 host's encoding.
  static EI_Text Wide(const Units& units) {
    // The units end in a 0 that the length leaves out: {'n', 0} has length 1. An empty vector
    // would make the length wrap around. The text points into the vector, which must outlive it.
    return EI_Text{units.data(), kTextUTF16, static_cast<uint32_t>(units.size() - 1)};
  }

  std::unique_ptr<EngineDriver> driver_;
};

// Numbers are rounded down and held to the int32 range: 12.7 gives 12, -1.5 gives -2, and 2^31
// gives INT32_MAX. NaN and text that is no number give -1.
TEST_F(HostHandles, NumbersOfHostValues) {
  ASSERT_NO_FATAL_FAILURE(Play("x = 1;"));
  struct Case {
    const char* name;
    // The two-part form is a whole part plus a fraction in units of 2^-32, so (-2, 0x80000000) is
    // -2 + 0.5 = -1.5.
    FixedNumber number;
    const char* text;  // a string value instead, when set
    int32_t result;
    // What out holds after the call; 77 is its starting value and means nothing was written.
    int32_t written;
  } cases[] = {
      {"text 12.7", FixedNumber(), "12.7", 1, 12},
      {"text that is no number", FixedNumber(), "twelve", -1, 77},
      {"NaN", FixedNumber().SetNaN(), nullptr, -1, 77},
      {"-1.5", FixedNumber(-2, 0x80000000u), nullptr, 1, -2},
      {"2^31 - 1", FixedNumber(int64_t{INT32_MAX}), nullptr, 1, INT32_MAX},
      {"2^31", FixedNumber(int64_t{1} << 31), nullptr, 1, INT32_MAX},
      {"-2^31", FixedNumber(-(int64_t{1} << 31)), nullptr, 1, INT32_MIN},
      {"-2^40", FixedNumber(-(int64_t{1} << 40)), nullptr, 1, INT32_MIN},
      {"+infinity", FixedNumber().SetInfinity(0), nullptr, 1, INT32_MAX},
      {"-infinity", FixedNumber().SetInfinity(1), nullptr, 1, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsValue value = AsValue::Undefined();
    if (c.text) {
      value.SetCString(cells(), c.text, 8, 1);
    } else {
      value.SetNumber(cells(), c.number);
    }
    HostValue* host_value = player()->NewHostValue(&value);
    // The local value goes before the host value is read, so the reads below rest on what the
    // record itself keeps.
    value.Release(cells());
    ASSERT_NE(nullptr, host_value);
    int32_t out = 77;
    EXPECT_EQ(c.result, host_value->get_number(host_value, &out));
    EXPECT_EQ(c.written, out);
    // Without a place to write to the answer is 0, apart from the -1 for a value that is no
    // number.
    EXPECT_EQ(0, host_value->get_number(host_value, nullptr));
    host_value->release(host_value);
  }
  // Each record was released in its round, so none may be left in the player's list.
  EXPECT_TRUE(player()->net().host_handles().empty());
}

// The UTF-8 input has five bytes for four characters. Both hosts get length 4, with the last
// character as the single unit or byte 0xE9.
TEST_F(HostHandles, TextsAndObjectsOfHostValues) {
  for (bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "UTF-16 host" : "code-page host");
    ASSERT_NO_FATAL_FAILURE(Play("obj = {};", utf16 ? kPortCreationFlags
                                                                         : kCodePageHost));
    AsValue value = AsValue::Undefined();
    value.SetCString(cells(), "caf\xC3\xA9", 8, 1);
    HostValue* host_value = player()->NewHostValue(&value);
    value.Release(cells());
    ASSERT_NE(nullptr, host_value);
    const EI_Text* text = host_value->get_text(host_value);
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(4u, text->length);
    if (utf16) {
      EXPECT_EQ(kTextUTF16, text->encoding);
      const uint16_t* units = static_cast<const uint16_t*>(text->text);
      // Five units are read although the length is 4: the text must also end in a 0 that the
      // length does not count.
      EXPECT_EQ((Units{'c', 'a', 'f', 0xE9, 0}), Units(units, units + 5));
    } else {
      EXPECT_EQ(kTextCodePage, text->encoding);
      EXPECT_STREQ("caf\xE9", static_cast<const char*>(text->text));
    }
    // Again: the record's text is made anew.
    EXPECT_EQ(text, host_value->get_text(host_value));
    // Not an object.
    EXPECT_EQ(nullptr, host_value->get_object(host_value));
    host_value->release(host_value);

    AsObject* o = Variable("obj");
    ASSERT_NE(nullptr, o);
    value.SetObject(cells(), o);
    host_value = player()->NewHostValue(&value);
    value.Release(cells());
    ObjectHandle* handle = host_value->get_object(host_value);
    ASSERT_NE(nullptr, handle);
    // The handle refers to the movie's own object, not to a copy.
    EXPECT_EQ(o, handle->object);
    // The object handle is a record of its own beside the host value; both must be released before
    // the list is empty.
    handle->release(handle);
    host_value->release(host_value);
    EXPECT_TRUE(player()->net().host_handles().empty());
  }
}

// After the handle come a name, an index that counts when the name is null, and a flag that asks
// for an append. The last argument of create_child chooses an Array over an Object.
TEST_F(HostHandles, ObjectHandlesSetAndReadProperties) {
  ASSERT_NO_FATAL_FAILURE(Play("obj = {}; obj.kid = {k: 1}; obj.n = 5;"));
  AsObject* o = Variable("obj");
  ASSERT_NE(nullptr, o);
  // The count before any handle exists; the test must come back to it at the end.
  const int32_t refs = o->ref_count();
  ObjectHandle* handle = player()->NewObjectHandle(o);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(refs + 1, o->ref_count());

  // A number with no name sets the index's property.
  EXPECT_EQ(1, handle->set_number(handle, nullptr, 3, 0, 3));
  EXPECT_EQ("3", Property(o, "3"));
  const Units title = {'t', 'i', 't', 'l', 'e', 0};
  const Units cafe = {'c', 'a', 'f', 0xE9, 0};
  const EI_Text title_text = Wide(title);
  const EI_Text cafe_text = Wide(cafe);
  EXPECT_EQ(1, handle->set_string(handle, &title_text, 0, 0, &cafe_text));
  EXPECT_EQ("caf\xC3\xA9", Property(o, "title"));
  // Texts in another encoding than the host's set nothing.
  const EI_Text bytes{"b", kTextCodePage, 1};
  // The foreign encoding is tried once as the value and once as the name, and each call must
  // answer 0.
  EXPECT_EQ(0, handle->set_string(handle, &title_text, 0, 0, &bytes));
  EXPECT_EQ(0, handle->set_number(handle, &bytes, 0, 0, 1));
  EXPECT_EQ("<none>", Property(o, "b"));
  // Appending to an object that is no Array changes nothing.
  const int count = o->CountProperties();
  // An append by number and an append of a child are both refused; the unchanged property count
  // shows that no half-made property stays behind.
  EXPECT_EQ(0, handle->set_number(handle, nullptr, 0, 1, 9));
  EXPECT_EQ(nullptr, handle->create_child(handle, nullptr, 0, 1, 0));
  EXPECT_EQ(count, o->CountProperties());

  // A child named like an object property answers that object; like any
  // other property, nothing.
  const Units kid = {'k', 'i', 'd', 0};
  const Units n = {'n', 0};
  const EI_Text kid_text = Wide(kid);
  const EI_Text n_text = Wide(n);
  ObjectHandle* child = handle->create_child(handle, &kid_text, 0, 0, 0);
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(Variable("obj")->FindPropertyByName("kid")->value.GetObject(), child->object);
  EXPECT_EQ("1", Property(child->object, "k"));
  EXPECT_EQ(nullptr, handle->create_child(handle, &n_text, 0, 0, 0));
  // New children: an Array by index, an Object by name.
  ObjectHandle* array = handle->create_child(handle, nullptr, 7, 0, 1);
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(AsObject::kKindArray, array->object->kind());
  // An index is stored as a property named by its digits, so index 7 is found under "7".
  EXPECT_EQ(array->object, o->FindPropertyByName("7")->value.GetObject());
  const Units fresh = {'f', 'r', 'e', 's', 'h', 0};
  const EI_Text fresh_text = Wide(fresh);
  ObjectHandle* object = handle->create_child(handle, &fresh_text, 0, 0, 0);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(AsObject::kKindPlain, object->object->kind());
  // A new child takes over the security context of the object it is made on.
  EXPECT_EQ(o->security_context(), object->object->security_context());
  // Appends onto an Array push.
  EXPECT_EQ(1, array->set_number(array, nullptr, 0, 1, 4));
  EXPECT_EQ(1, array->set_string(array, nullptr, 0, 1, &cafe_text));
  // The Array starts empty, so the two appends give length 2 and the child pushed next makes it 3.
  EXPECT_EQ(2, array->object->GetLength());
  ObjectHandle* pushed = array->create_child(array, nullptr, 0, 1, 0);
  ASSERT_NE(nullptr, pushed);
  EXPECT_EQ(3, array->object->GetLength());

  // Reading back.
  HostValue* value = handle->get_property(handle, &title_text, 0);
  ASSERT_NE(nullptr, value);
  const EI_Text* text = value->get_text(value);
  ASSERT_NE(nullptr, text);
  // Length 4 is the accepted value; the refused set_string on the same name has not replaced it.
  EXPECT_EQ(4u, text->length);
  int32_t number = 0;
  HostValue* three = handle->get_property(handle, nullptr, 3);
  ASSERT_NE(nullptr, three);
  EXPECT_EQ(1, three->get_number(three, &number));
  EXPECT_EQ(3, number);
  // A missing property answers null instead of a host value, so there is no record to release.
  EXPECT_EQ(nullptr, handle->get_property(handle, nullptr, 4));

  // Handles and host values are separate records and each needs its own release. Only when all are
  // gone can the object's count return to refs and the list be empty.
  for (ObjectHandle* h : {child, array, object, pushed, handle}) h->release(h);
  value->release(value);
  three->release(three);
  EXPECT_EQ(refs, o->ref_count());
  EXPECT_TRUE(player()->net().host_handles().empty());
}

TEST_F(HostHandles, RequestProgressCallsOnDataThenOnLoadOnce) {
  ASSERT_NO_FATAL_FAILURE(Play(R"(
    r = {};
    r.onData = function () { trace("data " + this.a + " " + this.kid.b); };
    r.onLoad = function (ok) { trace("load " + ok + " " + this.a); };
  )"));
  AsObject* r = Variable("r");
  ASSERT_NE(nullptr, r);
  // The second argument is the handle's context. It must not be 0 here, since a request with
  // context 0 calls no handlers.
  DataRequestHandle* handle = player()->NewDataRequestHandle(r, 1);
  ASSERT_NE(nullptr, handle);
  const Units a = {'a', 0};
  const Units b = {'b', 0};
  const Units kid = {'k', 'i', 'd', 0};
  const Units x = {'x', 0};
  const EI_Text a_text = Wide(a);
  const EI_Text b_text = Wide(b);
  const EI_Text kid_text = Wide(kid);
  const EI_Text x_text = Wide(x);
  EXPECT_EQ(1, handle->set_string(handle, &a_text, &x_text));
  DataRequestHandle* child = handle->create_child(handle, &kid_text);
  ASSERT_NE(nullptr, child);
  // A child's handle carries its parent's context.
  EXPECT_EQ(handle->context, child->context);
  EXPECT_EQ(1, child->set_number(child, &b_text, 2));
  ObjectHandle* object = handle->get_object_handle(handle);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(r, object->object);
  object->release(object);

  // Not done: onData on the next dispatch, the handle stays.
  EXPECT_EQ(1, handle->complete(handle, 0, 0));
  // complete only posts the progress; the script is called in the next step, so there is no trace
  // yet.
  EXPECT_TRUE(driver_->TakeTraces().empty());
  driver_->Step();
  // The x is what set_string wrote to r itself, the 2 what the child's handle wrote to r.kid, both
  // before onData ran.
  EXPECT_EQ((Strings{"data x 2"}), driver_->TakeTraces());
  EXPECT_TRUE(player()->host().IsListedDataRequest(handle));
  // Done: onLoad(true) once, and the handle goes; a completion posted twice
  // meets the handle gone.
  EXPECT_EQ(1, handle->complete(handle, 1, 1));
  // The first completion is still waiting, so the second is accepted with 1 as well; it must not
  // lead to another onLoad.
  EXPECT_EQ(1, handle->complete(handle, 1, 1));
  driver_->Step();
  EXPECT_EQ((Strings{"load true x"}), driver_->TakeTraces());
  EXPECT_FALSE(player()->host().IsListedDataRequest(handle));
  // One more step shows that nothing was left to arrive late.
  driver_->Step();
  EXPECT_TRUE(driver_->TakeTraces().empty());
  // The child's handle stays until the host releases it or the player goes.
  EXPECT_TRUE(player()->host().IsListedDataRequest(child));
}

// complete takes a done flag and then a success flag. With context 0 neither handler runs, yet the
// done flag alone decides whether the handle stays listed.
TEST_F(HostHandles, ARequestWithoutContextCallsNothingAndStillGoes) {
  ASSERT_NO_FATAL_FAILURE(Play(R"(
    r = {};
    r.onData = function () { trace("data"); };
    r.onLoad = function (ok) { trace("load " + ok); };
  )"));
  DataRequestHandle* handle = player()->NewDataRequestHandle(Variable("r"), 0);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(1, handle->complete(handle, 0, 1));
  driver_->Step();
  EXPECT_TRUE(player()->host().IsListedDataRequest(handle));
  EXPECT_EQ(1, handle->complete(handle, 1, 0));
  driver_->Step();
  EXPECT_TRUE(driver_->TakeTraces().empty());
  EXPECT_FALSE(player()->host().IsListedDataRequest(handle));
  // onLoad(false) for a refused request, called as the request native
  // calls it: inside the frame of the script that asked.
  handle = player()->NewDataRequestHandle(Variable("r"), 1);
  // inFrame is set only around the direct call, to stand for the running script, and cleared
  // before the step that follows.
  player()->inFrame = 1;
  DataRequestHandle::CallOnLoad(handle, false);
  player()->inFrame = 0;
  driver_->Step();
  EXPECT_EQ((Strings{"load false"}), driver_->TakeTraces());
  // The test releases no handle: the finished completion took away the first and CallOnLoad the
  // second.
  EXPECT_TRUE(player()->net().host_handles().empty());
}

TEST_F(HostHandles, RequestDataOfTheEngineHeapIsFreed) {
  ASSERT_NO_FATAL_FAILURE(Play("x = 1;"));
  Allocator* heap = player()->HeapAllocator();
  // Static storage that the engine heap did not hand out and must never be asked to free.
  static char fixed[] = "fixed";
  struct Case {
    uint16_t kind;
    bool from_heap;
  } cases[] = {{1, true}, {2, true}, {0, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Kinds 1 and 2 get a real heap block, 0 and 3 the static array. In both cases the record must
    // come back cleared, so that it can't be used or freed again.
    RequestText record{c.from_heap ? heap->Alloc(8) : fixed, c.kind, 4};
    player()->FreeRequestData(&record);
    EXPECT_EQ(nullptr, record.data);
    EXPECT_EQ(0, record.kind);
    EXPECT_EQ(0u, record.length);
  }
}

// The three records are made and their pointers dropped, as by a host that never releases them.
// Each holds one count on the object, hence refs + 3, and freeing them together gives all three
// back.
TEST_F(HostHandles, RecordsTheHostKeepsGoWithThePlayer) {
  ASSERT_NO_FATAL_FAILURE(Play("obj = {};"));
  AsObject* o = Variable("obj");
  const int32_t refs = o->ref_count();
  AsValue value = AsValue::Undefined();
  value.SetObject(cells(), o);
  ASSERT_NE(nullptr, player()->NewHostValue(&value));
  value.Release(cells());
  ASSERT_NE(nullptr, player()->NewObjectHandle(o));
  ASSERT_NE(nullptr, player()->NewDataRequestHandle(o, 1));
  EXPECT_EQ(refs + 3, o->ref_count());
  player()->host().FreeHostHandles();
  EXPECT_EQ(refs, o->ref_count());
  EXPECT_TRUE(player()->net().host_handles().empty());
  // And what is still listed when the player goes is freed with it.
  ASSERT_NE(nullptr, player()->NewObjectHandle(o));
  // One handle is still listed here. The object goes with its player, so o may not be touched
  // after this.
  driver_.reset();
}

}  // namespace
