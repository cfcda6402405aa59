// ReportedItem: one story or comment in the moderators' queue, gathered from its reports
// (reports/{itemId}/{reporterId}), the moderators' decision on it (moderation/{itemId}) and its
// own record; with the lines the queue shows of it. A plain value; any thread.
#pragma once

#include <string>

#include "platform/board/BoardSnapshot.h"

namespace gh {

struct ReportedItem {
  static constexpr const char* GONE = "This story or comment is no longer on the board.";

  std::string itemId;
  std::string storyId;
  std::string commentId;  // empty for a story
  std::string authorId;   // empty while its record is unknown or gone
  std::string authorName;
  std::string text;  // the story's title and content, or the comment's body; empty when gone
  int reporters = 0;
  int spam = 0;
  int abuse = 0;
  int other = 0;
  std::string state;  // "hidden", "restored", "deleted", or empty before any decision
  std::string why;

  // The item of `reports`' child `item` (one child per reporter), with the decision found in
  // `decision` (moderation/{itemId}, which may not exist).
  static ReportedItem FromReports(const BoardSnapshot& item, const BoardSnapshot& decision);
  // Takes the author and text from the record read at its path (a snapshot that does not exist
  // when it is gone).
  void TakeRecord(const BoardSnapshot& record);
  // Its record's path: stories/{storyId} or stories/{storyId}/comments/{commentId}.
  std::string RecordPath() const;

  bool IsComment() const { return !commentId.empty(); }
  bool Decided() const { return !state.empty(); }
  // "Story by Ann", "Comment by Ann" ("by someone" while the author is unknown).
  std::string Heading() const;
  // Its text on one line (line breaks as spaces), or GONE.
  std::string Line() const;
  // "3 reporters: spam 1, abuse 1, other 1".
  std::string ReportsLine() const;
  // "No decision yet", or "Hidden: why" / "Restored: why" / "Deleted: why".
  std::string DecisionLine() const;
};

}  // namespace gh
