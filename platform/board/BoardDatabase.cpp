/*
 * Builds the root handle from shared_from_this(), which throws std::bad_weak_ptr when no
 * shared_ptr owns the database.
 */
#include "platform/board/BoardDatabase.h"

#include "platform/board/BoardNode.h"

namespace gh {

BoardNode BoardDatabase::Root() {
  return BoardNode(shared_from_this(), BoardPath());
}

std::string BoardDatabase::MakeChildKey() {
  return keys_.MakeKey();
}

}  // namespace gh
