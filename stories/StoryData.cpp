/*
 * Writes one story's texts into whichever labels are wired and keeps its ids as plain strings.
 * Title and body share one helper, while author and votes add their own wording to a board value.
 * Text copied from another display comes with format false and skips that step.
 */
#include "stories/StoryData.h"

#include "platform/ui/TextMarkup.h"
#include "stories/BoardText.h"

namespace gh {
namespace {

// A board value goes through BoardText::Show, which is given the label as well as the text;
// finished label text is set as it is.
void Put(const Ref<TextLabel>& label, const std::string& text, bool format) {
  if (!label) return;
  if (format) {
    BoardText::Show(label.get(), text);
  } else {
    label->SetText(text);
  }
}

}  // namespace

void StoryData::SetTitle(std::string text, bool format) { Put(title, text, format); }

void StoryData::SetBody(std::string text, bool format) { Put(body, text, format); }

// A copied text already begins with "By", so it must bypass both prefixes or it would read "By By
// Ann". Only a rich-text label gets the escaped name.
void StoryData::SetAuthor(std::string text, bool format) {
  if (!author) return;
  if (!format) {
    author->SetText(std::move(text));
  } else if (author->richText) {
    author->SetText("By <b>" + TextMarkup::Escape(text) + "</b>");
  } else {
    author->SetText("By " + text);
  }
}

// A board value of 12 becomes "12 VOTES".
void StoryData::SetVotes(std::string text, bool format) {
  if (!votes) return;
  votes->SetText(format ? BoardText::ForLabel(*votes, text) + " VOTES" : std::move(text));
}

void StoryData::SetPostAge(std::string, bool) {
  if (age) age->SetText("");
}

void StoryData::SetAuthorId(std::string text, bool) { authorId = std::move(text); }

void StoryData::SetUsername(std::string text, bool) { username = std::move(text); }

void StoryData::SetStoryId(std::string text, bool) { storyId = std::move(text); }

void StoryData::Describe(SchemaBuilder<StoryData>& s) {
  s.Field("title", &StoryData::title)
      .Field("votes", &StoryData::votes)
      .Field("body", &StoryData::body)
      .Field("age", &StoryData::age)
      .Field("author", &StoryData::author)
      .Field("username", &StoryData::username)
      .Field("authorId", &StoryData::authorId)
      .Field("storyId", &StoryData::storyId)
      .Operation("SetTitle", &StoryData::SetTitle)
      .Operation("SetBody", &StoryData::SetBody)
      .Operation("SetAuthor", &StoryData::SetAuthor)
      .Operation("SetVotes", &StoryData::SetVotes)
      .Operation("SetPostAge", &StoryData::SetPostAge)
      .Operation("SetAuthorId", &StoryData::SetAuthorId)
      .Operation("SetUsername", &StoryData::SetUsername)
      .Operation("SetStoryId", &StoryData::SetStoryId);
}

}  // namespace gh
