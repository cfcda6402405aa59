/*
 * Stamps a comment with the current time when it is constructed from values, and writes it out as
 * JSON.
 */
#include "stories/records/CommentData.h"

#include "platform/core/DateTime.h"
#include "platform/core/RecordWriter.h"

namespace gh {

// Inside the parentheses each name means the parameter, not the member it hides, so the by-value
// arguments are moved into place.
CommentData::CommentData(std::string author, std::string age, std::string body,
                         std::string authorId, std::string commentId)
    : author(std::move(author)),
      age(std::move(age)),
      body(std::move(body)),
      authorId(std::move(authorId)),
      commentId(std::move(commentId)),
      timestamp(DateTime::UnixSecondsNow()) {}

std::string CommentData::ToJson() const {
  RecordWriter w;
  w.Text("author", author)
      .Text("age", age)
      .Text("body", body)
      .Text("authorId", authorId)
      .Text("commentId", commentId)
      .Integer("timestamp", timestamp);
  return std::move(w).Finish();
}

}  // namespace gh
