// CommentData: a comment, as stored once under stories/{storyId}/comments/{commentId} and as
// shown in the story view.
#pragma once

#include <cstdint>
#include <string>

namespace gh {

struct CommentData {
  std::string author;
  std::string age;  // local date of posting, "MMM d"
  std::string body;
  std::string authorId;
  std::string commentId;  // the comment's own key
  int32_t timestamp = 0;  // seconds since 1970-01-01 00:00:00 UTC

  CommentData() = default;
  // Stores the values and sets timestamp to now.
  CommentData(std::string author, std::string age, std::string body, std::string authorId,
              std::string commentId);

  // One compact JSON object, members in field order.
  std::string ToJson() const;
};

}  // namespace gh
