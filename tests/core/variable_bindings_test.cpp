// Text fields bound to variable names and the timeline variables entered by
// their qualified names: chains per name, entries that go with their last
// field or with the property they map to, and the refresh of changed
// variables on a real player.
#include "player/core/clips/variable_bindings.h"

#include <gtest/gtest.h>

#include "player/core/movies/movie.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "tests/core/variable_player_fixture.h"

namespace {

using vartest::VariablesTest;

// Text fields are opaque to the bindings: any distinct addresses do.
EditText* Field(int n) {
  static char fields[8];
  return reinterpret_cast<EditText*>(&fields[n]);
}

class Bindings : public VariablesTest {
 protected:
  VariableBindings& bindings() { return player.clips().variable_bindings(); }
};

TEST_F(Bindings, FieldsChainPerNameNewestFirst) {
  EXPECT_FALSE(player.HasBoundTextFields());
  ASSERT_TRUE(player.AddTextFieldBinding("_level0:score", Field(0)));
  ASSERT_TRUE(player.AddTextFieldBinding("_LEVEL0:SCORE", Field(1))) << "names ignore case";
  ASSERT_TRUE(player.AddTextFieldBinding("_level0:other", Field(2)));
  EXPECT_TRUE(player.HasBoundTextFields());
  EXPECT_EQ(bindings().FieldCount("_level0:score"), 2);
  EXPECT_EQ(bindings().FirstField("_level0:score"), Field(1));
  EXPECT_EQ(bindings().NextField("_level0:score", Field(1)), Field(0));
  EXPECT_EQ(bindings().NextField("_level0:score", Field(0)), nullptr);
  EXPECT_FALSE(player.RemoveTextFieldBinding("_level0:score", Field(2))) << "not bound there";
  EXPECT_TRUE(player.RemoveTextFieldBinding("_level0:score", Field(1)));
  EXPECT_EQ(bindings().FirstField("_level0:score"), Field(0)) << "the chain's head moves on";
  EXPECT_TRUE(player.RemoveTextFieldBinding("_level0:score", Field(0)));
  EXPECT_EQ(bindings().FieldCount("_level0:score"), 0);
  EXPECT_TRUE(player.HasBoundTextFields()) << "another name is still bound";
  EXPECT_TRUE(player.RemoveTextFieldBinding("_level0:other", Field(2)));
  EXPECT_FALSE(player.HasBoundTextFields()) << "an entry goes with its last field";
}

TEST_F(Bindings, VariablesLeaveOnlyForTheirOwnProperty) {
  AsName* qualified = Name("_level0:v");
  AsProperty one{};
  AsProperty two{};
  const int32_t refs = qualified->count();
  ASSERT_TRUE(player.EnterVariable(qualified, &one));
  EXPECT_EQ(qualified->count(), refs + 1) << "the table holds the name";
  EXPECT_EQ(bindings().FindVariable(Name("_LEVEL0:V")), &one) << "found ignoring case";
  EXPECT_FALSE(player.RemoveVariable(qualified, &two));
  const int32_t held = qualified->count();
  EXPECT_TRUE(player.RemoveVariable(qualified, &one));
  EXPECT_EQ(qualified->count(), held - 1) << "and lets it go with the entry";
  EXPECT_EQ(bindings().FindVariable(qualified), nullptr);
  ReleaseNames();
}

TEST_F(Bindings, TimelineVariablesAreNamedAndRefreshedOnceWhileFieldsAreBound) {
  OpenNested(7);
  // The refresh shows the value in the field: a real one here.
  TextCharFormat format(player.level_zero()->HeapAllocator());
  EditText* field =
      EditText::NewMeasuring(player.level_zero()->owner_player, player.level_zero(), format);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(player.AddTextFieldBinding("_level0/a/b:score", field));
  AsValue v = Int(3);
  ASSERT_TRUE(player.SetVariable(b, Name("score"), &v, 0, true));
  AsProperty* p = b->script_object.FindPropertyByName("score");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->value.IsNamed()) << "bound under its qualified name";
  EXPECT_STREQ(p->value.Name()->text(), "_level0/a/b:score");
  EXPECT_EQ(bindings().FindVariable(p->value.Name()), p);
  // The store refreshed the bound fields and cleared the mark; a new mark
  // is taken by the frame's flush.
  EXPECT_EQ(p->flags & kPropChanged, 0);
  p->flags |= kPropChanged;
  player.FlushChangedVariables();
  EXPECT_EQ(p->flags & kPropChanged, 0);
  EXPECT_FALSE(player.UpdateBoundTextFields(p->value.Name())) << "nothing left to refresh";
  // A property that goes leaves the table.
  AsName* qualified = p->value.Name();
  qualified->AddRef();
  b->script_object.DeletePropertyByName("score", nullptr);
  EXPECT_EQ(bindings().FindVariable(qualified), nullptr);
  qualified->DropRef();
  player.RemoveTextFieldBinding("_level0/a/b:score", field);
  EditText::Delete(field);
  ReleaseNames();
}

TEST_F(Bindings, QualifiedNamesOfVariables) {
  OpenNested(7);
  struct Case {
    Timeline* from;
    const char* name;
    const char* want;
  } cases[] = {
      {b, "v", "_level0/a/b:v"},
      {b, "c:v", "_level0/a/b/c:v"},
      {b, "/a:v", "_level0/a:v"},
      {root(), "a.b.v", "_level0/a/b:v"},
      {b, "_parent.v", "_level0/a:v"},
      {b, "zz.v", "_level0/a/b/zz:v"},
      {b, "_root.zz.v", "_level0/zz:v"},
      {b, "_global.v", "_global:v"},
      {b, "_level4/x:v", "_level4/x:v"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    char* text = player.QualifyVariablePath(k.from, k.name);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, k.want);
    player.ScriptAllocator()->Free(text);
  }
}

}  // namespace
