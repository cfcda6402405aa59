// ProvideBoard / WithdrawBoard: the board the program chose, in the runtime's services. One
// object is the board's database, its accounts service and its backend, and behaviours find it
// as each of them: Runtime::Get().services().Find<BoardDatabase>() (null while no board is
// provided). Main thread only.
#pragma once

#include <memory>

#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"
#include "platform/core/ServiceSet.h"

namespace gh {

// Adds `board` as the database, accounts service and backend of `services` (replacing a board
// provided before). The services share it until it is withdrawn or they end.
template <class Board>
void ProvideBoard(ServiceSet& services, const std::shared_ptr<Board>& board) {
  services.Add<BoardBackend>(board);
  services.Add<BoardDatabase>(board);
  services.Add<BoardAccounts>(board);
}

// Takes the board out of `services` again (nothing when none is there).
inline void WithdrawBoard(ServiceSet& services) {
  services.Remove<BoardAccounts>();
  services.Remove<BoardDatabase>();
  services.Remove<BoardBackend>();
}

}  // namespace gh
