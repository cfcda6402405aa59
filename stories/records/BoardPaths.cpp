/*
 * Builds the board's paths from ids and fixed segment names, without checking or escaping either.
 */
#include "stories/records/BoardPaths.h"

namespace gh {
namespace {

// A slash goes in only once the path has text, so no result starts with one: the parts users, u1,
// stories give users/u1/stories. An empty first part adds nothing, but an empty later one still
// adds its slash.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string path;
  for (std::string_view p : parts) {
    if (!path.empty()) path += '/';
    path += p;
  }
  return path;
}

}  // namespace

std::string BoardPaths::User(std::string_view uid) { return Join({USERS, uid}); }
std::string BoardPaths::UserName(std::string_view uid) { return Join({USERS, uid, "username"}); }
std::string BoardPaths::UserStories(std::string_view uid) { return Join({USERS, uid, STORIES}); }
std::string BoardPaths::UserStory(std::string_view uid, std::string_view storyId) {
  return Join({USERS, uid, STORIES, storyId});
}
std::string BoardPaths::Story(std::string_view storyId) { return Join({STORIES, storyId}); }
std::string BoardPaths::Comments(std::string_view storyId) {
  return Join({STORIES, storyId, "comments"});
}
std::string BoardPaths::Comment(std::string_view storyId, std::string_view commentId) {
  return Join({STORIES, storyId, "comments", commentId});
}

}  // namespace gh
