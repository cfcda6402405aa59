// BoardPaths: every path of the story board's tree.
//
//   users/{uid}                          a user's node
//   users/{uid}/username                 the user name (a plain string)
//   users/{uid}/stories/{storyId}        true: the user posted that story
//   stories/{storyId}                    a Story record (with its comments below)
//   stories/{storyId}/comments/{id}      a CommentData record
// Ids are used as keys unchanged: they come from the accounts service and the database's push
// keys, and the store checks every key it is given.
#pragma once

#include <string>
#include <string_view>

namespace gh {

class BoardPaths {
 public:
  static constexpr const char* USERS = "users";
  static constexpr const char* STORIES = "stories";
  static constexpr const char* TIMESTAMP = "timestamp";

  static std::string User(std::string_view uid);
  static std::string UserName(std::string_view uid);
  static std::string UserStories(std::string_view uid);
  static std::string UserStory(std::string_view uid, std::string_view storyId);
  static std::string Story(std::string_view storyId);
  static std::string Comments(std::string_view storyId);
  static std::string Comment(std::string_view storyId, std::string_view commentId);
};

}  // namespace gh
