/*
 * Turns the typed title and body into a story record and posts it in two asynchronous steps.
 * SubmitStory checks the input and reads the poster's stored name; Post then builds the record,
 * starts both writes and hands them to AwaitedWrites::Announce, whose callback empties the form
 * and goes back unless the writes were refused. posting_ is up during both waits and is what makes
 * SubmitStory ignore further presses.
 */
#include "stories/NewStory.h"

#include "app/AppManager.h"
#include "app/UIManager.h"
#include "notify/Toaster.h"
#include "platform/board/BoardDatabase.h"
#include "platform/core/DateTime.h"
#include "platform/core/Runtime.h"
#include "stories/AuthorName.h"
#include "stories/records/BoardPaths.h"
#include "stories/records/Story.h"

namespace gh {
namespace {

void Toast(const std::string& text) {
  if (Toaster* toaster = Toaster::toaster()) toaster->ShowToast(text, 2);
}

}  // namespace

void NewStory::OnCreated() {
  user = Runtime::Get().services().Find<BoardAccounts>();
  if (auto database = Runtime::Get().services().Find<BoardDatabase>())
    dbReference = database->Root();
}

void NewStory::OnDisabled() {
  StopAllRoutines();
  // Stopping the routine also drops the callback that would clear posting_; left up, it would
  // block every press after the form is reopened.
  posting_ = false;
}

void NewStory::SubmitStory() {
  if (posting_) return;
  if (!title || !content || title->text().empty() || content->text().empty()) {
    Toast("Your story must have a title and a body");
    return;
  }
  std::optional<BoardUser> current = user ? user->CurrentUser() : std::nullopt;
  if (!current || !dbReference) {
    Toast("There was an error posting your story");
    return;
  }
  posting_ = true;
  Ref<NewStory> self(this);
  const std::string uid = current->userId;
  dbReference->Child(BoardPaths::UserName(uid))
      .ReadOnce()
      .ContinueOnMainThread([self, uid](const TaskOutcome<BoardSnapshot>& name) {
        if (NewStory* form = self.get()) form->Post(uid, name);
      });
}

void NewStory::Post(const std::string& uid, const TaskOutcome<BoardSnapshot>& name) {
  // Lowered first so that the error return below leaves the form ready for another try; it goes up
  // again once the writes are started.
  posting_ = false;
  // Out of reach, the name is not known from the board: the story goes out signed as the app
  // knows the user, with the other writes kept for later.
  const bool unreachable = name.Failed() && name.code == ErrorCode::Unavailable;
  // The inputs are tested again because they may have been destroyed during the read.
  if ((!name.Succeeded() && !unreachable) || !title || !content) {
    Toast("There was an error posting your story");
    return;
  }
  std::optional<std::string> stored;
  // A name that does not exist on the board, or could not be read, leaves stored empty; AuthorName
  // then has only the app's currentUserName to go by, if there is one.
  if (name.Succeeded() && name.value->Exists()) stored = name.value->Text();
  const AppManager* app = AppManager::instance();
  Story story;
  story.title = title->text();
  story.postDate = DateTime::General(DateTime::LocalNow());
  story.authorId = uid;
  story.author = AuthorName::Of(stored, app ? app->currentUserName : std::nullopt);
  story.content = content->text();
  story.votes = 0;
  story.appVersion = AppManager::APP_VERSION;
  story.timestamp = DateTime::UnixSecondsNow();
  BoardNode node = dbReference->Child(BoardPaths::STORIES).NewChild();
  AwaitedWrites writes(Runtime::Get().services().Find<BoardDatabase>());
  writes.Add(node.SetJson(story.ToJson()));
  // The key made by NewChild is used here as well, so the entry under the user leads to the
  // record; ProfileScript builds its list from these entries.
  writes.Add(dbReference->Child(BoardPaths::UserStory(uid, node.Key())).SetFlag(true));
  posting_ = true;
  Ref<NewStory> self(this);
  StartRoutine(AwaitedWrites::Announce(
      std::move(writes),
      {"a story", "Story posted successfully", "There was an error posting your story"},
      [self](AwaitedWrites::State state) {
        NewStory* form = self.get();
        if (!form) return;
        form->posting_ = false;
        if (state == AwaitedWrites::State::Refused) return;  // what was typed stays
        if (form->title) form->title->SetText("");
        if (form->content) form->content->SetText("");
        if (UIManager* ui = UIManager::instance()) ui->GoBack();
      }));
}

void NewStory::Describe(SchemaBuilder<NewStory>& s) {
  s.Field("title", &NewStory::title)
      .Field("content", &NewStory::content)
      .Operation("SubmitStory", &NewStory::SubmitStory);
}

}  // namespace gh
