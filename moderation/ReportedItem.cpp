/*
 * Builds a queue entry in two steps: FromReports counts the reports and fills the ids and the
 * decision, then TakeRecord adds author and text from the record at RecordPath. That order
 * matters, since the path and the story-or-comment choice both rest on the ids found first. The
 * line methods only format what is stored.
 */
#include "moderation/ReportedItem.h"

#include <algorithm>
#include <utility>

namespace gh {

ReportedItem ReportedItem::FromReports(const BoardSnapshot& item, const BoardSnapshot& decision) {
  ReportedItem r;
  r.itemId = item.Key();
  for (const BoardSnapshot& report : item.Children()) {
    ++r.reporters;
    const std::string reason = report.Child("reason").Text();
    // An unknown or missing reason counts as other, so spam + abuse + other equals reporters.
    if (reason == "spam")
      ++r.spam;
    else if (reason == "abuse")
      ++r.abuse;
    else
      ++r.other;
    // The first report that names a story supplies both ids; later reports only add to the counts.
    if (r.storyId.empty()) {
      r.storyId = report.Child("story").Text();
      r.commentId = report.Child("comment").Text();
    }
  }
  r.state = decision.Child("state").Text();
  r.why = decision.Child("why").Text();
  return r;
}

void ReportedItem::TakeRecord(const BoardSnapshot& record) {
  // Returning early leaves text empty, which Line() shows as GONE.
  if (!record.Exists() || !record.Value().IsObject()) return;
  authorId = record.Child("authorId").Text();
  authorName = record.Child("author").Text();
  if (IsComment()) {
    text = record.Child("body").Text();
  } else {
    const std::string title = record.Child("title").Text();
    const std::string content = record.Child("content").Text();
    text = content.empty() ? title : title + " \xE2\x80\x94 " + content;  // an em dash between
  }
}

std::string ReportedItem::RecordPath() const {
  return IsComment() ? "stories/" + storyId + "/comments/" + commentId : "stories/" + storyId;
}

std::string ReportedItem::Heading() const {
  return std::string(IsComment() ? "Comment by " : "Story by ") +
         (authorName.empty() ? "someone" : authorName);
}

std::string ReportedItem::Line() const {
  if (text.empty()) return GONE;
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

std::string ReportedItem::ReportsLine() const {
  std::string line = std::to_string(reporters) + (reporters == 1 ? " reporter: " : " reporters: ");
  bool first = true;
  const std::pair<const char*, int> counts[] = {{"spam", spam}, {"abuse", abuse}, {"other", other}};
  // Zero counts are skipped: 2 reporters with spam 2 give "2 reporters: spam 2".
  for (const auto& [name, count] : counts) {
    if (count == 0) continue;
    line += (first ? "" : ", ") + std::string(name) + " " + std::to_string(count);
    first = false;
  }
  return line;
}

std::string ReportedItem::DecisionLine() const {
  if (state.empty()) return "No decision yet";
  // Any state other than hidden or restored reads as Deleted.
  std::string line = state == "hidden" ? "Hidden" : state == "restored" ? "Restored" : "Deleted";
  return why.empty() ? line : line + ": " + why;
}

}  // namespace gh
