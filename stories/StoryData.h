// StoryData: the base of every display of one story (the story view and the feed's panels): its
// labels and the story's ids.
//
// The setters take a text and `format`. With format true the text is a value read from the
// board and is shaped for its label: escaped for a label that renders markup, and for the author
// wrapped as "By <b>" + author + "</b>", for the votes followed by " VOTES". With format false
// the text is another display's label text, already shaped, and is set unchanged. SetPostAge
// always empties the age label. SetAuthorId, SetUsername and SetStoryId store the text whatever
// `format` says. Setters of a label that is not wired do nothing. Main thread only.
#pragma once

#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class StoryData : public Behaviour {
 public:
  Ref<TextLabel> title;
  Ref<TextLabel> votes;
  Ref<TextLabel> body;
  Ref<TextLabel> age;
  Ref<TextLabel> author;
  std::string username;
  std::string authorId;
  std::string storyId;

  void SetTitle(std::string title, bool format);
  void SetBody(std::string body, bool format);
  void SetAuthor(std::string author, bool format);
  void SetVotes(std::string votes, bool format);
  void SetPostAge(std::string postAge, bool format);
  void SetAuthorId(std::string authorId, bool format);
  void SetUsername(std::string username, bool format);
  void SetStoryId(std::string storyId, bool format);

  static void Describe(SchemaBuilder<StoryData>& s);
};

}  // namespace gh
