// A movie built in code, loaded by the player, its first frame's
// definitions and placements run through the definition and placement
// readers into the player's own display list: the instances, their bounds,
// their edges and the pixels they paint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/core/movies/definition_tags.h"
#include "player/core/movies/placement_tags.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/raster_edge.h"
#include "player/script/as_name.h"
#include "tests/core/core_test_env.h"
#include "tests/display/raster_test_support.h"
#include "tests/support/swf_builder.h"

namespace {

// Rectangles are compared as text so that a failed check prints readable ranges.
std::string Text(const IntRect& r) {
  return std::to_string(r.xmin) + ".." + std::to_string(r.xmax) + " x " + std::to_string(r.ymin) +
         ".." + std::to_string(r.ymax);
}

constexpr int kTagShowFrame = 1;
constexpr int kTagPlaceObject2 = 26;

// Tests build a movie, call LoadFirstFrame, and only then look at the instances under root.
// ShowOnScreen is needed just for checks in pixels, and must come before the matrices and the
// screen are updated.
class PlayerDisplayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The instances go first, because the root instance still refers to root_character, which this
    // fixture frees itself.
    list().DestroyChildren(list().root());
    if (root_character) operator delete(root_character);
  }
  TestPlatformPlayer& player() { return env.player; }
  DisplayList& list() { return *env.player.display_list(); }

  // Loads the movie, gives level 0 its root instance and runs the first
  // frame's definitions and placements.
  void LoadFirstFrame(const swftest::Movie& movie) {
    // A fatal assertion in this helper returns only from the helper, and the calling test carries
    // on. If root is still null after a failed load, the tests' later use of it will crash.
    bytes = movie.Finish();
    Movie& level = *player().movies().level_zero();
    ASSERT_TRUE(level.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()),
                                     Movie::kLoadCopy));
    ASSERT_EQ(level.GetSwfVersion(), movie.version());
    root_character = NewStandaloneCharacter(level.HeapAllocator(), &level, kCharIdMovieRoot);
    ASSERT_NE(root_character, nullptr);
    root_character->type = kCharacterMovieRoot;
    PlacementRecord p;
    InitPlacementRecord(&p);
    p.flags = PlacementRecord::kHasCharacter;
    p.character = root_character;
    root = list().PlaceObject(list().root(), p);
    ASSERT_NE(root, nullptr);
    // The root instance and the level are linked in both directions by hand, after the placement
    // has succeeded.
    root->timeline = &level;
    level.own_instance = root;

    const uint8_t* data = level.data();
    SwfReader reader;
    reader.AttachBuffer(&level, data, level.data_length);
    reader.Seek(level.first_tag_position);
    uint32_t timeline_flags = 0;
    // The scope holds a pointer to the same reader as the loop, so reading a definition moves the
    // loop's position too.
    DefinitionScope scope{&reader, &level.dictionary, &level, level.HeapAllocator(),
                          &level.font_table, level.GetSwfVersion(), false, &timeline_flags,
                          nullptr, &player()};
    for (;;) {
      const int code = reader.NextTag(level.data_length);
      ASSERT_GE(code, 0);
      // Code 0 ends the tags and a show-frame tag ends the first frame, so nothing from later
      // frames is placed.
      if (code == 0 || code == kTagShowFrame) break;
      if (IsCharacterDefinitionCode(code)) {
        ReadCharacterDefinition(code, &scope);
      } else if (code == kTagPlaceObject2) {
        PlacementRecord record;
        InitPlacementRecord(&record);
        if (ReadPlaceObject2(&reader, &level.dictionary, false, level.GetSwfVersion(), &record)) {
          // Bit 0 marks a move: the record changes an object already at that depth instead of
          // adding a new one. MoveObject2 in the first test takes this path.
          if (record.flags & 1) {
            list().UpdateObject(root, record);
          } else {
            list().PlaceObject(root, record);
          }
        }
      }
      // Going to the tag's end puts the reader at the next tag, however much of this one was read,
      // including tags that neither branch handles.
      reader.Seek(reader.tag_end());
    }
  }

  // The stage of 320 x 240 pixels at one sub-pixel per pixel.
  void ShowOnScreen() {
    list().SetSurface(screen.surface());
    // The camera shows 6400 by 4800 twips on 320 by 240 pixels, which is 20 twips to a pixel in
    // both directions.
    list().SetCamera(IntRect{0, 6400, 0, 4800}, IntRect{0, 320, 0, 240}, 0, 0);
  }

  std::vector<CharacterInstance*> Shapes() {
    std::vector<CharacterInstance*> out;
    for (CharacterInstance* c = root->first_child; c; c = c->next_sibling) out.push_back(c);
    return out;
  }

  PlayerEnv env;
  swftest::Bytes bytes;
  CharacterEntry* root_character = nullptr;
  CharacterInstance* root = nullptr;
  rastertest::TestSurface screen{320, 240};
};

TEST_F(PlayerDisplayTest, ShapesOfAMovieGetInstancesBoundsAndEdges) {
  swftest::Movie m(6);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 1000, {255, 0, 0}));
  swftest::Shape square = swftest::Shape::FilledRect(0, 0, 600, 600, {0, 0, 255});
  m.DefineShape(2, square);
  // The depths are given out of order, 3, 1, 2, so finding the children as 1, 2, 3 shows that the
  // list is sorted by depth and not by time of placement.
  m.PlaceObject2(1, 3).SetName("box").At(200, 400);
  m.PlaceObject2(2, 1).At(4000, 2000);
  m.PlaceObject2(1, 2).At(3000, 3000);
  m.MoveObject2(2).At(3200, 3000);
  m.ShowFrame();
  LoadFirstFrame(m);
  ShowOnScreen();

  std::vector<CharacterInstance*> shapes = Shapes();
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0]->depth, 1);
  EXPECT_EQ(shapes[1]->depth, 2);
  EXPECT_EQ(shapes[2]->depth, 3);
  CharacterInstance* box = shapes[2];
  ASSERT_NE(box->character, nullptr);
  EXPECT_EQ(box->character->id, 1);
  // Character 1 is placed twice, at depths 3 and 2. The move changes an existing instance and adds
  // no use.
  EXPECT_EQ(box->character->use_count, 2);
  ASSERT_NE(box->name, nullptr);
  EXPECT_STREQ(box->name->text(), "box");
  EXPECT_EQ(shapes[0]->name, nullptr) << "shapes stay unnamed";
  EXPECT_EQ(box->timeline, player().movies().level_zero());
  EXPECT_EQ(shapes[1]->matrix.tx, 3200) << "the move of the same frame";

  list().UpdateMatrices();
  // The box is 2000 by 1000 twips at 200, 400, so it spans 200..2200 by 400..1400. Divided by 20,
  // that is 10..110 by 20..70 pixels. IntRect takes both x limits first, then both y limits.
  EXPECT_EQ(Text(box->drawn_bounds), Text(IntRect{10, 110, 20, 70})) << "twips to pixels";
  IntRect in_parent;
  box->GetBounds(&in_parent, false);
  EXPECT_EQ(Text(in_parent), Text(IntRect{200, 2200, 400, 1400}));
  IntRect level_bounds;
  root->GetBounds(&level_bounds, false);
  // The union of all three shapes: the box supplies the low limits 200 and 400, and the moved
  // shape at 3200, 3000 supplies the high ones, 5200 and 4000. The square lies in between.
  EXPECT_EQ(Text(level_bounds), Text(IntRect{200, 5200, 400, 4000}));

  TransformPair pair;
  box->GetParentTransform(&pair);
  // BuildEdges is given the full transform, so the box's own matrix is first combined with its
  // parent's, the result replacing the parent matrix in pair.
  MatrixConcat(box->matrix, pair.matrix, &pair.matrix);
  ASSERT_TRUE(box->BuildEdges(pair, false));
  ASSERT_NE(box->edges, nullptr);
  ASSERT_NE(box->fills, nullptr);
  EXPECT_TRUE(box->rectangle_shape) << "one solid rectangle";
  int vertical = 0;
  for (RasterEdge* e = box->edges; e; e = e->next) {
    // Only edges with equal x at both ends are counted: the left and right sides of the rectangle.
    if (e->x0 == e->x1) ++vertical;
  }
  EXPECT_EQ(vertical, 2);
  IntRect edge_bounds;
  // The rectangle starts empty so that the result comes from the edges alone. It must then match
  // the bounds worked out from the matrices.
  edge_bounds.SetEmpty();
  box->GetEdgeBounds(&edge_bounds);
  EXPECT_EQ(Text(edge_bounds), Text(box->drawn_bounds));

  // The painted frame shows it.
  list().UpdateScreen();
  // 0xF800 is pure red in 16-bit 5-6-5 colour. The point 50, 40 lies inside the box's 10..110 by
  // 20..70, and 5, 5 lies outside every shape.
  EXPECT_EQ(screen.At(50, 40), 0xF800) << "red inside";
  EXPECT_EQ(screen.At(5, 5), 0xFFFF) << "white background";
  EXPECT_TRUE(screen.GuardsIntact());
}

TEST_F(PlayerDisplayTest, SameDepthInOldMoviesAndScriptMovedClips) {
  swftest::Movie m(5);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 100, 100, {0, 255, 0}));
  m.PlaceObject2(1, 4).At(0, 0);
  // The second placement uses the same depth and is not a move, so it goes through PlaceObject and
  // must not replace the first.
  m.PlaceObject2(1, 4).At(500, 0);
  m.ShowFrame();
  LoadFirstFrame(m);
  std::vector<CharacterInstance*> shapes = Shapes();
  ASSERT_EQ(shapes.size(), 2u) << "SWF 5 keeps both";
  EXPECT_EQ(shapes[0]->matrix.tx, 500) << "the newer one first, drawn below";
  EXPECT_EQ(shapes[1]->matrix.tx, 0);
}

TEST_F(PlayerDisplayTest, PlacedSpritesReadTheirTagsInsideTheMovie) {
  swftest::Movie m(6);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 100, 100, {0, 0, 0}));
  swftest::Sprite& sprite = m.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  sprite.ShowFrame();
  m.PlaceObject2(2, 1);
  m.ShowFrame();
  LoadFirstFrame(m);
  // The shape placed inside the sprite is not a child of the root, so the sprite's instance is the
  // only one here.
  ASSERT_EQ(Shapes().size(), 1u);
  CharacterInstance* clip = Shapes()[0];
  Timeline* t = clip->timeline;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t, player().movies().level_zero());
  const Movie& level = *player().movies().level_zero();
  EXPECT_EQ(t->root_movie, &level);
  EXPECT_EQ(t->frame_count, 2);
  // The sprite reads straight from the movie's own bytes, not from a copy, so its reader depends
  // on the level keeping that data.
  EXPECT_EQ(t->reader.data(), clip->character->data);
  EXPECT_EQ(t->data_length, clip->character->u.sprite.body_length);
  EXPECT_GT(t->data_length, 0);
  // Reads may reach the movie's end and its start, never beyond.
  const int32_t offset = static_cast<int32_t>(t->reader.data() - level.data());
  // Both limits are distances from the sprite's first byte. If it lay at offset 100 of 1000 bytes,
  // they would be 100 back and 900 forward.
  EXPECT_EQ(t->reader.lower_limit(), offset);
  EXPECT_EQ(t->reader.upper_limit(), level.data_length - offset);
  EXPECT_EQ(t->reader.owner(), static_cast<const SwfDataOwner*>(&level));
  ASSERT_NE(clip->name, nullptr);
  // The tag gave no name, so the sprite got a numbered one, unlike the plain shapes in the first
  // test, which stay without a name.
  EXPECT_STREQ(clip->name->text(), "instance1");
}

}  // namespace
