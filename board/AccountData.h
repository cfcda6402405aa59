// AccountData: what the board's tree holds of one account, for its owner: exported as one JSON
// object, or forgotten when the account is deleted.
//
// Both read the tree directly, past the access rules (the board acts for the account's owner,
// whose session the caller has checked). Export scans the stories for the user's comments, so
// it costs a read of the whole "stories" node. Any thread.
#pragma once

#include <string>

#include "board/TreeStore.h"
#include "platform/board/BoardUser.h"
#include "platform/core/Result.h"

namespace gh {

class AccountData {
 public:
  // The author name that kept stories and comments of a deleted account carry.
  static constexpr const char* DELETED_USER = "deleted user";

  // {"account":{"uid","email","createdAtMs"},"user":<users/{uid}>,"stories":{id:story},
  //  "comments":{id:comment with "story"},"reports":{itemId:report}} as JSON text.
  static Result<std::string> Export(TreeStore& tree, const BoardUser& user);

  // Removes users/{uid}, the claim of the user's name and the posting marks, and the user's
  // stories and comments; with keepPosts, the stories and comments stay, signed DELETED_USER.
  // Reports and moderators' records about the user stay. One transaction.
  static Status Forget(TreeStore& tree, const std::string& uid, bool keepPosts);
};

}  // namespace gh
