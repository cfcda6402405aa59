// BoardDatabase: the board's JSON tree as the app's behaviours reach it. Implemented by the
// embedded service (the tree in a file of this device) and by the remote client.
//
// The program provides the one the app uses to the runtime's services (BoardServices.h).
// Behaviours use Root() and the BoardNode / BoardQuery handles it gives; implementations provide
// the four requests below. All functions may be called from any thread.
// Requests from one client are carried out in the order issued, awaited or not: a write issued
// before a read is seen by that read, and unawaited writes are applied in order.
// A request refused by the access rules fails with "Permission denied.".
// A screen that writes while OutOfReach() says WAITING_TEXT in place of its usual confirmation.
#pragma once

#include <memory>
#include <string>

#include "platform/board/BoardPath.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/BoardWrite.h"
#include "platform/board/PushKeyMaker.h"
#include "platform/board/QueryOptions.h"
#include "platform/board/Task.h"

namespace gh {

class BoardNode;

class BoardDatabase : public std::enable_shared_from_this<BoardDatabase> {
 public:
  static constexpr const char* WAITING_TEXT =
      "Saved. It will be sent when the board can be reached.";

  virtual ~BoardDatabase() = default;

  // The root node. The database must be owned by a std::shared_ptr.
  BoardNode Root();

  // A new key for a child, made locally at once by this database's own PushKeyMaker (so keys
  // strictly increase within one client).
  virtual std::string MakeChildKey();

  // Applies one write; the task succeeds once the write is durable, or fails with the reason.
  virtual Task<Done> Write(BoardWrite write) = 0;
  // Reads the node at path once, shaped by options; the snapshot's key is the path's last key.
  virtual Task<BoardSnapshot> Read(BoardPath path, QueryOptions options) = 0;
  // Asks the client to keep a local copy of the node current (on) or to stop (off). A client
  // that always reads from its own store may treat this as a no-op.
  virtual void KeepInSync(BoardPath path, bool on) = 0;

  // Whether the board was out of reach at the latest try: writes issued now are kept on this
  // device and sent, in order, once it can be reached; reads are answered from the local copy
  // of what was read before, where there is one. A board on this device is never out of reach.
  virtual bool OutOfReach() const { return false; }

 private:
  PushKeyMaker keys_;
};

}  // namespace gh
