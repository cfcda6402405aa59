// The answers kept for readers of one store: which position they belong to, and which make room
// once the bound is reached.
#include <gtest/gtest.h>

#include "board/SharedReads.h"

namespace gh {
namespace {

// The answer n for key, read twice at position: the second read keeps it.
void ReadTwice(SharedReads& shared, int64_t position, const std::string& key, int64_t n) {
  const TreeValue value = TreeValue::Integer(n);
  shared.Keep(position, key, &value, 1);
  shared.Keep(position, key, &value, 1);
}

int64_t Held(const SharedReads& shared, int64_t position, const std::string& key) {
  auto found = shared.Find(position, key);
  return found ? found->front().AsInteger() : -1;
}

TEST(SharedReadsTest, AnswersBelongToTheNewestPositionOnly) {
  SharedReads shared;
  const TreeValue once = TreeValue::Integer(9);
  shared.Keep(5, "asked once", &once, 1);  // a question asked once is not worth a copy
  EXPECT_EQ(Held(shared, 5, "asked once"), -1);
  ReadTwice(shared, 5, "feed", 1);
  EXPECT_EQ(Held(shared, 5, "feed"), 1);
  EXPECT_EQ(Held(shared, 4, "feed"), -1);  // a view from before a write the answer has seen
  ReadTwice(shared, 4, "older", 2);        // not kept either
  EXPECT_EQ(Held(shared, 4, "older"), -1);
  EXPECT_EQ(Held(shared, 5, "older"), -1);
  ReadTwice(shared, 6, "page", 3);  // a write moved the position: the old answers go
  EXPECT_EQ(Held(shared, 6, "feed"), -1);
  EXPECT_EQ(Held(shared, 5, "feed"), -1);
  EXPECT_EQ(Held(shared, 6, "page"), 3);
}

TEST(SharedReadsTest, TheAnswersFoundLeastRecentlyMakeRoom) {
  SharedReads shared;
  ReadTwice(shared, 1, "feed", 0);
  // Many other questions at the same position, the feed asked again now and then.
  for (int64_t i = 0; i < 3 * static_cast<int64_t>(SharedReads::MOST_ANSWERS); ++i) {
    ReadTwice(shared, 1, "page " + std::to_string(i), i);
    if (i % 100 == 0) {
      ASSERT_EQ(Held(shared, 1, "feed"), 0) << i;
    }
  }
  EXPECT_EQ(Held(shared, 1, "page 0"), -1);
  const int64_t last = 3 * static_cast<int64_t>(SharedReads::MOST_ANSWERS) - 1;
  EXPECT_EQ(Held(shared, 1, "page " + std::to_string(last)), last);

  // A value too large for the bound is read but never kept; a large one pushes out small ones.
  TreeValue big = TreeValue::Object();
  for (size_t i = 0; i < SharedReads::MOST_NODES; ++i)
    big.Add("k" + std::to_string(i), TreeValue::Integer(1));
  shared.Keep(1, "too big", &big, 1);
  shared.Keep(1, "too big", &big, 1);
  EXPECT_FALSE(shared.Find(1, "too big"));
  big.members().pop_back();
  big.members().pop_back();  // the object and its members: MOST_NODES - 1 values
  shared.Keep(1, "big", &big, 1);
  shared.Keep(1, "big", &big, 1);
  ASSERT_TRUE(shared.Find(1, "big"));
  EXPECT_EQ(shared.Find(1, "big")->front().members().size(), SharedReads::MOST_NODES - 2);
  EXPECT_EQ(Held(shared, 1, "feed"),
            -1);  // one small answer fits beside it, and the feed was older
}

}  // namespace
}  // namespace gh
