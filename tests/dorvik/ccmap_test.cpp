// The request map: key order, one node per key, owning and borrowing maps.
#include <gtest/gtest.h>

#include <vector>

#include "dorvik/instance/ccmap.h"

namespace {

// Writes its name into a vector owned by the test when destroyed, so a test can tell which values
// a map deleted. The vector must outlive the map, hence its declaration first.
struct Value {
  Value(std::vector<int>* gone, int name) : gone(gone), name(name) {}
  virtual ~Value() { gone->push_back(name); }
  std::vector<int>* gone;
  int name;
};

// Walks the links themselves, so wrong order or a second node for a key shows, which Find would
// hide.
std::vector<uint32_t> Keys(const ccmap<Value>& m) {
  std::vector<uint32_t> keys;
  for (const ccmap<Value>::Node* n = m.head(); n; n = n->next) keys.push_back(n->key);
  return keys;
}

TEST(CcMap, KeysStayInAscendingOrderWithOneNodeEach) {
  std::vector<int> gone;
  ccmap<Value> m(true);
  // Inserted out of order. 0xFFFFFFFF must come last; a signed comparison would sort it as -1,
  // before 1.
  for (uint32_t k : {5u, 1u, 9u, 3u, 0xFFFFFFFFu}) ASSERT_TRUE(m.Insert(k, new Value(&gone, k)));
  EXPECT_EQ(Keys(m), (std::vector<uint32_t>{1, 3, 5, 9, 0xFFFFFFFFu}));
  EXPECT_EQ(m.Find(9)->name, 9);
  EXPECT_EQ(m.Find(4), nullptr);
  EXPECT_EQ(m.Count(), 5);
  m.Remove(4);
  EXPECT_EQ(m.Count(), 5);
  m.Remove(3);
  EXPECT_EQ(gone, std::vector<int>{3}) << "an owning map destroys the value";
  EXPECT_EQ(Keys(m), (std::vector<uint32_t>{1, 5, 9, 0xFFFFFFFFu}));
}

TEST(CcMap, AnEqualKeyReplacesTheValueWithoutDestroyingIt) {
  std::vector<int> gone;
  ccmap<Value> m(true);
  Value* first = new Value(&gone, 1);
  Value* second = new Value(&gone, 2);
  m.Insert(7, first);
  testing::internal::CaptureStderr();
  m.Insert(7, second);
  // A log line (behind the log's time prefix), through the logger's door.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Error: overwriting previous value!\n"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line";
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.Find(7), second);
  EXPECT_TRUE(gone.empty());
  // Even an owning map lets go of a replaced value, so the caller has to keep the pointer and
  // delete it.
  delete first;
}

TEST(CcMap, ABorrowingMapOnlyUnlinksAndANodeWithoutValueStays) {
  std::vector<int> gone;
  Value a(&gone, 1);
  {
    ccmap<Value> m(false);
    m.Insert(1, &a);
    m.Insert(2, nullptr);
    m.Remove(1);
    m.Remove(2);
    EXPECT_EQ(m.Count(), 1) << "the empty node is left alone";
    EXPECT_TRUE(gone.empty());
    // Leaves a borrowed value inside while the map is destroyed.
    m.Insert(1, &a);
  }
  EXPECT_TRUE(gone.empty()) << "nor does the borrowing map destroy values when it goes";
}

}  // namespace
