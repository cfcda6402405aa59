/*
 * Turns a story into JSON by chaining its fields through one RecordWriter, the five texts first
 * and the three integers last.
 */
#include "stories/records/Story.h"

#include "platform/core/RecordWriter.h"

namespace gh {

std::string Story::ToJson() const {
  RecordWriter w;
  w.Text("title", title)
      .Text("postDate", postDate)
      .Text("authorId", authorId)
      .Text("author", author)
      .Text("content", content)
      .Integer("votes", votes)
      .Integer("timestamp", timestamp)
      .Integer("appVersion", appVersion);
  return std::move(w).Finish();
}

}  // namespace gh
