/*
 * Looks up the signed-in user under "moderators" whenever the component is enabled and shows the
 * button if an entry exists. opening_ changes on enabling and on disabling, which lets the
 * callback recognise an answer that belongs to an earlier visit.
 */
#include "moderation/ModeratorEntry.h"

#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"

namespace gh {

void ModeratorEntry::OnEnabled() {
  const uint64_t opening = ++opening_;
  // Hidden before anything can return early, so a button shown for an earlier user does not
  // linger.
  if (button) button->SetActive(false);
  std::shared_ptr<BoardAccounts> accounts = Runtime::Get().services().Find<BoardAccounts>();
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  std::optional<BoardUser> user = accounts ? accounts->CurrentUser() : std::nullopt;
  if (!user || !database) return;
  Ref<ModeratorEntry> self(this);
  database->Root()
      .Child("moderators")
      .Child(user->userId)
      .ReadOnce()
      .ContinueOnMainThread([self, opening](const TaskOutcome<BoardSnapshot>& read) {
        ModeratorEntry* entry = self.get();
        if (!entry || entry->opening_ != opening || read.Canceled()) return;
        if (read.Failed()) {
          Log::Info("Whether this user moderates could not be read: " + read.message);
          return;
        }
        // A successful read may still find no entry; Exists() is then false and the button stays
        // hidden.
        if (entry->button) entry->button->SetActive(read.value->Exists());
      });
}

void ModeratorEntry::OnDisabled() {
  ++opening_;
}

void ModeratorEntry::Describe(SchemaBuilder<ModeratorEntry>& s) {
  s.Field("button", &ModeratorEntry::button);
}

}  // namespace gh
