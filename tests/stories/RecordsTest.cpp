#include <gtest/gtest.h>

#include <clocale>

#include "platform/core/DateTime.h"
#include "platform/core/Json.h"
#include "stories/records/BoardPaths.h"
#include "stories/records/CommentData.h"
#include "stories/records/Story.h"

namespace gh {
namespace {

TEST(RecordsTest, StoryJsonIsCompactWithMembersInFieldOrder) {
  Story s;
  s.title = "The \"grey\" lady";
  s.postDate = "12/7/2026 9:05:01 PM";
  s.authorId = "uid1";
  s.author = "Ada";
  s.content = "Line one\nLine two\\end \xC3\xA9";
  s.timestamp = 1796677501;
  s.appVersion = 110621;
  EXPECT_EQ(s.ToJson(),
            "{\"title\":\"The \\\"grey\\\" lady\",\"postDate\":\"12/7/2026 9:05:01 PM\","
            "\"authorId\":\"uid1\",\"author\":\"Ada\",\"content\":\"Line one\\nLine two\\\\end "
            "\xC3\xA9\",\"votes\":0,\"timestamp\":1796677501,\"appVersion\":110621}");
  auto parsed = Json::Parse(s.ToJson());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->Find("content")->asString(), s.content);
}

TEST(RecordsTest, CommentJsonAndItsTimestamp) {
  const int32_t before = DateTime::UnixSecondsNow();
  CommentData c("Ada", "Dec 7", "I heard it too\x01", "uid1", "-Nabc");
  const int32_t after = DateTime::UnixSecondsNow();
  EXPECT_GE(c.timestamp, before);
  EXPECT_LE(c.timestamp, after);
  c.timestamp = 1796677501;
  EXPECT_EQ(c.ToJson(),
            "{\"author\":\"Ada\",\"age\":\"Dec 7\",\"body\":\"I heard it too\\u0001\","
            "\"authorId\":\"uid1\",\"commentId\":\"-Nabc\",\"timestamp\":1796677501}");
}

TEST(RecordsTest, EveryPathOfTheTree) {
  EXPECT_EQ(BoardPaths::User("u"), "users/u");
  EXPECT_EQ(BoardPaths::UserName("u"), "users/u/username");
  EXPECT_EQ(BoardPaths::UserStories("u"), "users/u/stories");
  EXPECT_EQ(BoardPaths::UserStory("u", "s"), "users/u/stories/s");
  EXPECT_EQ(BoardPaths::Story("s"), "stories/s");
  EXPECT_EQ(BoardPaths::Comments("s"), "stories/s/comments");
  EXPECT_EQ(BoardPaths::Comment("s", "c"), "stories/s/comments/c");
}

TEST(RecordsTest, DateFormsInThePlainCulture) {
  std::setlocale(LC_TIME, "C");
  std::tm t = DateTime::Utc(1796677501);  // 2026-12-07 21:05:01 UTC
  EXPECT_EQ(DateTime::MonthDay(t), "Dec 7");
  EXPECT_EQ(DateTime::MonthYear(t), "Dec 2026");
  EXPECT_EQ(DateTime::General(t), "12/07/26 21:05:01");
}

}  // namespace
}  // namespace gh
