// UserNameClaim: keeps user names unique on the board, whatever their case.
//
// A user name is written at users/{uid}/username (or as the username member of a whole
// users/{uid} node). Each such write is paired with a claim, written just before it in the same
// transaction: usernames/{key} holding the uid, where key is the name case-folded (Unicode full
// case folding, so "Ann", "ANN" and "ann" share one claim) with '%' and the characters a key may
// not hold written as %XX. A claim is taken only when it is free or already the same user's;
// the name write is kept only when its claim is the writer's, so a taken name is refused as a
// whole and nothing half-written stays. Claims are written only by the board itself (no rule
// lets a client write below usernames/) and are kept when a name is replaced or removed, so a
// name once taken stays reserved for its user. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/board/BoardPath.h"
#include "platform/board/BoardWrite.h"
#include "platform/board/TreeValue.h"

namespace gh {

class UserNameClaim {
 public:
  static constexpr const char* ROOT = "usernames";
  static constexpr const char* TAKEN = "That user name is taken.";

  // The user name a write sets, whose user it is and the value the write puts, or nullopt when
  // the write sets none (a removal, another path, a value that is not a text).
  struct Named {
    std::string uid;
    std::string name;
    TreeValue value;
  };
  static std::optional<Named> Of(const BoardPath& path, const TreeValue& value);
  // As Of, for a write as it comes in (JSON text is parsed here; bad JSON sets no name).
  static std::optional<Named> Of(const BoardWrite& write);

  // usernames/{key} for the name (case-folded and escaped).
  static BoardPath PathOf(std::string_view name);
  static std::string Key(std::string_view name);
};

}  // namespace gh
