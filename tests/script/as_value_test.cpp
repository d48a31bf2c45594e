/*
 * Exercises AsValue, a single word whose low three bits are a tag and whose other bits hold a
 * small integer, a constant or the address of a cell, string body, object or clip reference. The
 * tests write, copy, move, name and release such words, then compare the raw word, the readers'
 * answers and the reference counts. They share a fixture whose player supplies the allocator and
 * counts live blocks and name records. Both counts must be zero at teardown, so each test has to
 * release whatever its values own. Setting fail_next on the pool makes the next allocation fail,
 * which shows what each writer leaves behind.
 */
#include "player/script/as_value.h"

#include <gtest/gtest.h>

#include <string>

#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "tests/support/test_script_player.h"

namespace {

// A script object for tests: one property slot, deleted (with its slot
// released) when the last reference goes. A clip object is never counted.
class FakeObject : public AsObject {
 public:
  // The reference count starts at zero, so a test that builds an object word by hand calls AddRef
  // for it. The counter behind deleted must outlive the object.
  FakeObject(int* deleted, Timeline* timeline = nullptr) : deleted_(deleted), timeline_(timeline) {
    slot.word = AsValue::kUndefined;
  }
  Timeline* GetTimeline() override { return timeline_; }
  // An object with a timeline returns early and is never deleted, so the tests can keep one on the
  // stack. For the others the slot goes first, while the allocator is at hand, and the counter is
  // raised before delete because deleted_ is itself a member.
  void Release(Allocator* allocator) override {
    if (timeline_) return;
    if (--ref_count_ == 0) {
      slot.Release(allocator);
      ++*deleted_;
      delete this;
    }
  }
  bool IsFunction() override { return false; }

  AsValue slot;

 private:
  int* deleted_;
  Timeline* timeline_;
};

// The fraction counts in units of 1/2^32 and is added to the whole part, also below zero: Num(5,
// 0x80000000u) is 5.5, and Num(-3, 0x80000000u) is -2.5.
FixedNumber Num(int64_t whole, uint32_t fraction = 0) { return FixedNumber(whole, fraction); }

class AsValueTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(player.pool.live, 0) << "a cell, body or text was not given back";
    EXPECT_EQ(player.name_records, 0);
  }
  AsValue Fresh() { return AsValue::Undefined(); }

  TestScriptPlayer player;
  Allocator* a = &player.pool;
};

TEST_F(AsValueTest, InlineIntegersAndBoxing) {
  AsValue v = Fresh();
  // The largest inline integer, 2^28 - 1: shifted left by three it gives 0x7FFFFFF8. One more, or
  // any negative number, needs a cell.
  v.SetInt(a, 0x0FFFFFFF);
  EXPECT_EQ(v.word, 0x7FFFFFF8u);
  EXPECT_EQ(v.GetType(), AsValue::kTypeInt);
  const int32_t boxed[] = {0x10000000, -1, INT32_MIN, INT32_MAX};
  for (int32_t n : boxed) {
    SCOPED_TRACE(n);
    v.SetInt(a, n);
    EXPECT_EQ(v.tag(), AsValue::kTagNumber);
    EXPECT_EQ(v.GetInt(), n);
    // One live cell after each round means that the writer gave back or reused the previous one.
    EXPECT_EQ(player.pool.live, 1);
  }
  v.SetInt(a, 0);
  EXPECT_EQ(v.word, 0u);
  EXPECT_TRUE(v.IsZeroNumber());
  EXPECT_EQ(player.pool.live, 0);
  // With no cell to be had, SetInt stores undefined and does not keep the old 0.
  player.pool.fail_next = true;
  v.SetInt(a, -7);
  EXPECT_EQ(v.word, AsValue::kUndefined);
}

TEST_F(AsValueTest, NumbersInlineOnlyWhenIntegralAndSmall) {
  AsValue v = Fresh();
  v.SetNumber(a, Num(5));
  EXPECT_EQ(v.word, 40u);
  struct Case {
    const char* name;
    FixedNumber n;
  };
  FixedNumber nan;
  nan.SetNaN();
  FixedNumber inf;
  inf.SetInfinity(0);
  // Each row fails a different condition for staying inline: a fraction, a sign, one past the
  // limit, two values that are not finite, and 2^32, whose low 32 bits are all zero and would pass
  // for 0 if they alone were tested.
  const Case boxed[] = {{"5.5", Num(5, 0x80000000u)},
                        {"-5", Num(-5)},
                        {"268435456", Num(268435456)},
                        {"NaN", nan},
                        {"infinity", inf},
                        {"2^32", Num(int64_t{1} << 32)}};
  for (const Case& c : boxed) {
    SCOPED_TRACE(c.name);
    v.SetNumber(a, c.n);
    ASSERT_EQ(v.tag(), AsValue::kTagNumber);
    FixedNumber back;
    FixedNumberFromValue(&back, v);
    // The raw representation is compared because NaN does not equal itself as a number.
    EXPECT_EQ(memcmp(back.h, c.n.h, sizeof back.h), 0);
  }
  v.SetNumber(a, Num(268435455));
  EXPECT_EQ(v.word, 0x7FFFFFF8u);
  FixedNumber back;
  FixedNumberFromValue(&back, v);
  EXPECT_EQ(back.ToInt(), 268435455);
  v.Release(a);
}

TEST_F(AsValueTest, GetIntOfBoxedNegativeFractionIsTheFloor) {
  AsValue v = Fresh();
  v.SetNumber(a, Num(-3, 0x80000000u));  // -2.5
  // The whole part is returned as stored, so -2.5 gives -3, where a C cast would give -2.
  EXPECT_EQ(v.GetInt(), -3);
  EXPECT_FALSE(v.IsZeroNumber());
  v.SetNumber(a, FixedNumber(0, 0, 0, 0, 0, 0x0002));  // a tiny fraction: boxed, not zero
  EXPECT_FALSE(v.IsZeroNumber());
  v.Release(a);
}

TEST_F(AsValueTest, ConstantsAndTypes) {
  AsValue v = Fresh();
  EXPECT_EQ(v.GetType(), AsValue::kTypeUndefined);
  v.SetNull(a);
  EXPECT_EQ(v.word, 10u);
  EXPECT_EQ(v.GetType(), AsValue::kTypeNull);
  v.SetBoolean(a, true);
  // Constants share the low bits 010, the value 2, and differ above them: undefined 2, null 10,
  // false 18, true 50.
  EXPECT_EQ(v.word, 50u);
  EXPECT_EQ(v.GetType(), AsValue::kTypeBoolean);
  EXPECT_TRUE(v.GetBoolean());
  EXPECT_TRUE(v.IsConstant());
  v.SetBoolean(a, false);
  EXPECT_EQ(v.word, 18u);
  EXPECT_EQ(v.GetType(), AsValue::kTypeBoolean);
  EXPECT_FALSE(v.GetBoolean());
  v.SetInt(a, 1);
  // GetBoolean does not convert: it is true for the true constant, and the integer 1 reads as
  // false.
  EXPECT_FALSE(v.GetBoolean());
  EXPECT_FALSE(v.IsConstant());
  // Releasing what owns nothing only stores undefined.
  AsValue t = AsValue{AsValue::kTrue};
  t.Release(nullptr);
  EXPECT_EQ(t.word, AsValue::kUndefined);
  AsValue i = AsValue{8 << 3};
  i.Release(nullptr);
  EXPECT_EQ(i.word, AsValue::kUndefined);
  // The payload 0x100 is no address of a cell, so a release that followed it would touch foreign
  // memory.
  AsValue never = AsValue{AsValue::kTagNever | 0x100};
  never.Release(nullptr);
  EXPECT_EQ(never.word, AsValue::kUndefined);
}

TEST_F(AsValueTest, Strings) {
  AsValue v = Fresh();
  // Null text depends on the third argument: 5 gives undefined, 6 gives an empty string.
  v.SetCString(a, nullptr, 5, 0);
  EXPECT_EQ(v.word, AsValue::kUndefined);
  v.SetCString(a, nullptr, 6, 0);
  ASSERT_EQ(v.GetType(), AsValue::kTypeString);
  EXPECT_TRUE(v.GetStringRecord()->IsEmpty());
  v.SetCString(a, "caf\xC3\xA9", 7, 0);
  SharedString* body = v.GetStringRecord();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->refs(), 1);
  char* utf8 = v.DupUtf8String(a);
  EXPECT_STREQ(utf8, "caf\xC3\xA9");
  // The Dup methods return a new copy that the caller owns. It must go back to the same allocator,
  // or the teardown count stays above zero.
  a->Free(utf8);
  AsValue w = Fresh();
  // The length 4 ends the text before "xyz". The byte E9 is the accented letter in the 8-bit form,
  // which DupUtf8String turns into C3 A9.
  w.SetStringBytes(a, StringHandle::Bytes{"caf\xE9xyz", 4}, 5, 0);
  char* stored = w.DupString(a);
  EXPECT_STREQ(stored, "caf\xE9");  // code-page text stays 8-bit
  a->Free(stored);
  utf8 = w.DupUtf8String(a);
  EXPECT_STREQ(utf8, "caf\xC3\xA9");
  a->Free(utf8);
  AsValue n = Fresh();
  n.SetInt(a, 3);
  // A value that is not a string still yields an allocated empty text, not null, and the caller
  // frees it like any other.
  char* empty = n.DupString(a);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  a->Free(empty);
  EXPECT_EQ(n.GetStringRecord(), nullptr);
  // Sharing a handle's body.
  StringHandle h(a, "x", 7, 0);
  AsValue s = Fresh();
  s.SetString(a, h);
  // One reference is the handle's and one the value's; no characters are copied.
  EXPECT_EQ(h.body()->refs(), 2);
  s.Release(a);
  EXPECT_EQ(h.body()->refs(), 1);
  v.Release(a);
  w.Release(a);
}

TEST_F(AsValueTest, CopiesShareOrDuplicate) {
  AsValue num = Fresh(), str = Fresh(), dst = Fresh();
  num.SetNumber(a, Num(1, 0x40000000u));
  str.SetCString(a, "s", 7, 0);
  dst.Copy(a, &num);
  EXPECT_NE(dst.word, num.word);  // number cells are never shared
  // Masking off the three tag bits gives the address of each number cell. The cells differ while
  // their 12 bytes agree.
  EXPECT_EQ(memcmp(reinterpret_cast<FixedNumber*>(dst.word & ~uintptr_t{7})->h,
                   reinterpret_cast<FixedNumber*>(num.word & ~uintptr_t{7})->h, 12), 0);
  dst.Copy(a, &str);
  EXPECT_EQ(dst.word, str.word);
  EXPECT_EQ(str.GetStringRecord()->refs(), 2);
  dst.Copy(a, &dst);  // onto itself: nothing
  EXPECT_EQ(str.GetStringRecord()->refs(), 2);
  AsValue never = AsValue{AsValue::kTagNever};
  // The old string is released even though the source brings nothing usable, so its count falls
  // from 2 to 1.
  dst.Copy(a, &never);
  EXPECT_EQ(dst.word, AsValue::kUndefined);
  EXPECT_EQ(str.GetStringRecord()->refs(), 1);
  AsValue null_string = AsValue{AsValue::kTagString};
  dst.Copy(a, &null_string);
  EXPECT_EQ(dst.word, AsValue::kUndefined);
  player.pool.fail_next = true;
  dst.Copy(a, &num);
  EXPECT_EQ(dst.word, AsValue::kUndefined);
  num.Release(a);
  str.Release(a);
}

TEST_F(AsValueTest, NamedValues) {
  AsValue v = Fresh();
  v.SetCString(a, "text", 7, 0);
  // Naming moves the value into a cell that holds it beside a counted name record, and the word
  // then refers to that cell.
  v.SetName("_level0:myVar", &player);
  ASSERT_TRUE(v.IsNamed());
  AsName* name = v.Name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->text(), "_level0:myVar");
  EXPECT_EQ(v.GetType(), AsValue::kTypeString);  // readers see through
  EXPECT_NE(v.GetStringRecord(), nullptr);
  AsValue copy = Fresh();
  // Copy keeps the name: the new cell shares both the name record and the string body, and each
  // count rises to 2.
  copy.Copy(a, &v);
  ASSERT_TRUE(copy.IsNamed());
  EXPECT_EQ(copy.Name(), name);
  EXPECT_EQ(name->count(), 2);
  EXPECT_EQ(v.GetStringRecord()->refs(), 2);
  AsValue plain = Fresh();
  // CopyValue takes only the inner value, so the destination shares the string body but not the
  // name.
  plain.CopyValue(a, &v);
  EXPECT_FALSE(plain.IsNamed());
  EXPECT_EQ(plain.GetStringRecord(), v.GetStringRecord());
  // CopyValue onto a named slot keeps its name.
  AsValue num = Fresh();
  num.SetInt(a, 9);
  copy.CopyValue(a, &num);
  EXPECT_TRUE(copy.IsNamed());
  EXPECT_EQ(copy.Name(), name);
  EXPECT_EQ(copy.GetInt(), 9);
  // The copy is a cell of its own: the original keeps its value and name.
  EXPECT_EQ(v.GetType(), AsValue::kTypeString);
  EXPECT_EQ(v.GetStringRecord(), plain.GetStringRecord());
  EXPECT_EQ(v.Name(), name);
  // Renaming and unwrapping.
  copy.SetName("other", &player);
  EXPECT_STREQ(copy.Name()->text(), "other");
  EXPECT_STREQ(v.Name()->text(), "_level0:myVar");
  EXPECT_EQ(name->count(), 1);
  // A null name unwraps the cell and puts the inner value, still the integer 9, back in the word.
  copy.SetName(nullptr, &player);
  EXPECT_FALSE(copy.IsNamed());
  EXPECT_EQ(copy.GetType(), AsValue::kTypeInt);
  EXPECT_EQ(copy.GetInt(), 9);
  plain.SetName(nullptr, &player);  // a plain value is left alone
  EXPECT_FALSE(plain.IsNamed());
  v.Release(a);
  plain.Release(a);
  EXPECT_EQ(player.name_records, 0);
}

TEST_F(AsValueTest, NamingFailsCleanly) {
  AsValue v = Fresh();
  v.SetInt(a, 4);
  player.pool.fail_next = true;
  v.SetName("x", &player);
  EXPECT_FALSE(v.IsNamed());
  // A failed naming keeps the value, here 4 << 3, where a failed SetInt would leave undefined.
  EXPECT_EQ(v.word, 4u << 3);
}

TEST_F(AsValueTest, MovesAndNames) {
  AsValue src = Fresh(), dst = Fresh();
  src.SetInt(a, 3);
  src.SetName("n", &player);
  uintptr_t cell = src.word;
  dst.Move(a, &src);
  EXPECT_EQ(dst.word, cell);  // the cell changes owner
  EXPECT_EQ(src.word, AsValue::kUndefined);
  // Moving a value onto itself must be caught, since clearing the source would otherwise wipe the
  // destination.
  dst.Move(a, &dst);
  EXPECT_EQ(dst.word, cell);
  // MoveValue: a named source gives up its inner value and its cell.
  AsValue plain = Fresh();
  plain.MoveValue(a, &dst);
  EXPECT_EQ(plain.word, 3u << 3);
  EXPECT_EQ(dst.word, AsValue::kUndefined);
  EXPECT_EQ(player.name_records, 0);
  // A named destination keeps its name.
  AsValue named = Fresh();
  named.SetCString(a, "old", 7, 0);
  named.SetName("keep", &player);
  AsValue other = Fresh();
  // This number is too large for the word, so its cell has to pass under the name "keep" and the
  // source must stop owning it.
  other.SetInt(a, 0x10000000);
  named.MoveValue(a, &other);
  EXPECT_TRUE(named.IsNamed());
  EXPECT_STREQ(named.Name()->text(), "keep");
  EXPECT_EQ(named.GetInt(), 0x10000000);
  EXPECT_EQ(other.word, AsValue::kUndefined);
  named.Release(a);
}

TEST_F(AsValueTest, UpdateNumberReusesTheCell) {
  AsValue v = Fresh();
  v.SetNumber(a, Num(1, 0x80000000u));
  uintptr_t cell = v.word;
  int allocs = player.pool.allocs;
  // -4 needs a cell as 1.5 did, so the new number is written into the existing one: same word, no
  // further allocation.
  v.UpdateNumber(a, Num(-4));
  EXPECT_EQ(v.word, cell);
  EXPECT_EQ(v.GetInt(), -4);
  EXPECT_EQ(player.pool.allocs, allocs);
  v.UpdateNumber(a, Num(12));  // inline now: the cell goes back
  EXPECT_EQ(v.word, 12u << 3);
  EXPECT_EQ(player.pool.live, 0);
  player.pool.fail_next = true;
  v.UpdateNumber(a, Num(-1));  // no cell: the old number stays
  EXPECT_EQ(v.word, 12u << 3);
  v.SetName("n", &player);
  // Under a name the inner value is updated and the name stays.
  v.UpdateNumber(a, Num(-1));
  EXPECT_TRUE(v.IsNamed());
  EXPECT_EQ(v.GetInt(), -1);
  v.Release(a);
}

// ReleaseNumber is used on boxed numbers and ResetInline on values that own no cell, such as 2 and
// null. With a name around the value, both also give back the name's cell and leave a plain
// undefined.
TEST_F(AsValueTest, ReleaseNumberAndResetInline) {
  AsValue v = Fresh();
  v.SetInt(a, -2);
  v.ReleaseNumber(a);
  EXPECT_EQ(v.word, AsValue::kUndefined);
  v.SetInt(a, 2);
  v.ResetInline(a);
  EXPECT_EQ(v.word, AsValue::kUndefined);
  v.SetInt(a, -2);
  v.SetName("n", &player);
  v.ReleaseNumber(a);
  EXPECT_EQ(v.word, AsValue::kUndefined);
  v.SetNull(a);
  v.SetName("m", &player);
  v.ResetInline(a);
  EXPECT_EQ(v.word, AsValue::kUndefined);
}

TEST_F(AsValueTest, CopyOntoTheOnlyReferenceOfTheSourcesContainer) {
  int deleted = 0;
  auto* container = new FakeObject(&deleted);
  container->slot.SetCString(a, "inside", 7, 0);
  AsValue holder = Fresh();
  // The word is put together by hand and takes no reference, so the AddRef below supplies the one
  // that the holder will release.
  holder.word = reinterpret_cast<uintptr_t>(container) | AsValue::kTagObject;
  container->AddRef();
  ASSERT_EQ(container->ref_count(), 1);
  // The source lives in the object that the destination alone keeps alive.
  holder.Copy(a, &container->slot);
  EXPECT_EQ(deleted, 1);
  ASSERT_EQ(holder.GetType(), AsValue::kTypeString);
  char* text = holder.DupString(a);
  EXPECT_STREQ(text, "inside");
  a->Free(text);
  holder.Release(a);
}

TEST_F(AsValueTest, ObjectsAndClipReferences) {
  int deleted = 0;
  auto* obj = new FakeObject(&deleted);
  AsValue v = Fresh(), w = Fresh();
  obj->AddRef();
  v.word = reinterpret_cast<uintptr_t>(obj) | AsValue::kTagObject;
  w.Copy(a, &v);
  EXPECT_EQ(obj->ref_count(), 2);
  EXPECT_EQ(w.GetObject(), obj);
  EXPECT_EQ(w.GetType(), AsValue::kTypeObject);
  v.Release(a);
  EXPECT_EQ(deleted, 0);
  w.Release(a);
  EXPECT_EQ(deleted, 1);
  // A clip's object is never counted.
  FakeObject clip(&deleted, reinterpret_cast<Timeline*>(&deleted));
  clip.AddRef();
  EXPECT_EQ(clip.ref_count(), 0);
  // A clip reference: counted, detached and freed with its last count.
  auto* ref = static_cast<AsObjectRef*>(player.pool.Alloc(sizeof(AsObjectRef)));
  *ref = AsObjectRef{&player, &clip, 1, nullptr, nullptr, nullptr, 0};
  // The path comes from the same pool as the record, since the last release gives both back. Eight
  // bytes hold the seven characters and the terminator.
  ref->target_path = static_cast<char*>(player.pool.Alloc(8));
  memcpy(ref->target_path, "_level0", 8);
  AsValue r = Fresh(), r2 = Fresh();
  r.word = reinterpret_cast<uintptr_t>(ref) | AsValue::kTagClip;
  r2.Copy(a, &r);
  EXPECT_EQ(ref->count, 2);
  EXPECT_EQ(r2.GetType(), AsValue::kTypeClip);
  EXPECT_EQ(r2.GetObject(), nullptr);  // clip references are not objects
  r.Release(a);
  EXPECT_EQ(ref->count, 1);
  r2.Release(a);  // the reference and its path go back
}

TEST_F(AsValueTest, ClipTimelines) {
  int deleted = 0;
  int timeline_a = 0, timeline_b = 0;
  // The addresses of two local integers serve as distinct timelines; they are compared and never
  // followed.
  auto* tl_a = reinterpret_cast<Timeline*>(&timeline_a);
  auto* tl_b = reinterpret_cast<Timeline*>(&timeline_b);
  FakeObject clip(&deleted, tl_a);
  FakeObject reloaded(&deleted, tl_b);
  auto* ref = static_cast<AsObjectRef*>(player.pool.Alloc(sizeof(AsObjectRef)));
  *ref = AsObjectRef{&player, &clip, 1, nullptr, nullptr, nullptr, 0};
  ref->target_path = static_cast<char*>(player.pool.Alloc(16));
  memcpy(ref->target_path, "_level0.ball", 13);
  AsValue v = AsValue{reinterpret_cast<uintptr_t>(ref) | AsValue::kTagClip};
  EXPECT_EQ(v.GetTimeline(), tl_a);
  EXPECT_EQ(v.GetClip(), tl_a);
  player.refused = &clip;  // the running code may not reach it
  EXPECT_EQ(v.GetTimeline(), nullptr);
  // Resolve(true) still returns the clip while the player refuses it, so the refusal shows only in
  // GetTimeline.
  EXPECT_EQ(ref->Resolve(true), &clip);
  player.refused = nullptr;
  // The clip went away: found again by its path, without being stored.
  ref->object = nullptr;
  EXPECT_EQ(v.GetTimeline(), nullptr);
  player.clip_path = "_level0.ball";
  player.found_clip = &reloaded;
  EXPECT_EQ(v.GetTimeline(), tl_b);
  EXPECT_EQ(ref->object, nullptr);
  // A clip's object value and a plain object value.
  AsValue o = AsValue{reinterpret_cast<uintptr_t>(&clip) | AsValue::kTagObject};
  EXPECT_EQ(o.GetTimeline(), tl_a);
  auto* plain = new FakeObject(&deleted);
  plain->AddRef();
  AsValue p = AsValue{reinterpret_cast<uintptr_t>(plain) | AsValue::kTagObject};
  EXPECT_EQ(p.GetTimeline(), nullptr);
  AsValue s = Fresh();
  s.SetInt(a, 1);
  EXPECT_EQ(s.GetTimeline(), nullptr);
  AsValue null_clip = AsValue{AsValue::kTagClip};
  EXPECT_EQ(null_clip.GetTimeline(), nullptr);
  // Only the plain object and the reference are counted. The clip lives on the stack, and the null
  // clip value has nothing to release.
  p.Release(a);
  v.Release(a);
}

TEST_F(AsValueTest, HeldObjectOfAReferenceIsReleased) {
  int deleted = 0;
  auto* obj = new FakeObject(&deleted);
  obj->AddRef();
  auto* ref = static_cast<AsObjectRef*>(player.pool.Alloc(sizeof(AsObjectRef)));
  *ref = AsObjectRef{&player, obj, 1, nullptr, nullptr, nullptr, 1};
  // The last field is 1 here and 0 in the clip tests: with it set, the record owns a reference to
  // its object and drops it with its own last count.
  ref->Release();
  EXPECT_EQ(deleted, 1);
}

}  // namespace

namespace {

// The word sizes of the records are checked where they are declared; the
// tags and constants stay those of the 32-bit word.
TEST(ScriptLayouts, TagsAndConstantsOfTheThirtyTwoBitWord) {
  EXPECT_EQ(AsValue::kUndefined, 2u);
  EXPECT_EQ(AsValue::kNull, 10u);
  EXPECT_EQ(AsValue::kFalse, 18u);
  EXPECT_EQ(AsValue::kTrue, 50u);
  // 2^28 - 1, which still fits in 31 bits after the shift by three.
  EXPECT_EQ(AsValue::kMaxInline, 0x0FFFFFFF);
}

}  // namespace
