/*
 * Lists, adds or removes moderators directly in the board's store, without going through a running
 * server. Run checks the command line first, then opens the board, and for a change looks up the
 * account before it touches the list. Each step returns early on failure, so a bad command line
 * never opens the board and the success line appears only after the change was made.
 */
#include "board/server/ModeratorsCommand.h"

#include "board/Board.h"
#include "board/ModeratorList.h"
#include "board/server/ServerOptions.h"
#include "board/server/StorageEngines.h"
#include "platform/core/Log.h"

namespace gh {

int ModeratorsCommand::Run(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  if (args.empty()) {
    err << USAGE;
    return 2;
  }
  const std::string& action = args[0];
  const bool takesEmail = action == "add" || action == "remove";
  if (!takesEmail && action != "list") {
    err << USAGE;
    return 2;
  }
  // Without the "--" test, "add --data DIR" would take the flag itself as the address.
  if (takesEmail && (args.size() < 2 || args[1].rfind("--", 0) == 0)) {
    err << "ghosthunt-server moderators " << action << " needs the account's e-mail address.\n";
    return 2;
  }
  // The flags start after the action and its address, if it takes one: at index 2 for add and
  // remove, at index 1 for list.
  const std::vector<std::string> flags(args.begin() + (takesEmail ? 2 : 1), args.end());
  Result<ServerOptions> options = ServerOptions::Parse(flags);
  if (!options) {
    err << "ghosthunt-server: " << options.message() << "\n" << USAGE;
    return 2;
  }
  Board::Options boardOptions;
  boardOptions.dataDir = options->dataDir;
  boardOptions.rulesPath = options->rulesPath;
  boardOptions.busyTimeoutMs = options->sqliteBusyTimeoutMs;
  Result<std::unique_ptr<Board>> board =
      StorageEngines::OpenBoard(std::move(boardOptions), options->postgresUrl);
  if (!board) {
    err << "ghosthunt-server cannot open the board: " << board.message() << "\n";
    return 1;
  }
  TreeStore& tree = (*board)->tree();
  if (action == "list") {
    Result<std::vector<ModeratorList::Entry>> entries = ModeratorList::List(tree);
    if (!entries) {
      err << "ghosthunt-server cannot read the moderators: " << entries.message() << "\n";
      return 1;
    }
    for (const ModeratorList::Entry& entry : *entries) out << entry.uid << " " << entry.email << "\n";
    return 0;
  }
  const std::string& email = args[1];
  Result<std::optional<BoardUser>> user = (*board)->accounts().FindUser(email);
  if (!user) {
    err << "ghosthunt-server cannot read the accounts: " << user.message() << "\n";
    return 1;
  }
  // The Result tells whether the lookup worked, the optional inside it whether an account was
  // found; hence the second test, and the double dereference below.
  if (!*user) {
    err << "No account has the e-mail address " << email << ".\n";
    return 1;
  }
  // Add is given the whole account, Remove only its user id, so the id found through the address
  // decides which entry goes.
  Status changed = action == "add" ? ModeratorList::Add(tree, **user)
                                   : ModeratorList::Remove(tree, (*user)->userId);
  if (!changed) {
    err << "ghosthunt-server cannot change the moderators: " << changed.message() << "\n";
    return 1;
  }
  Log::Info(std::string("The owner ") + (action == "add" ? "made " : "took ") + email + " (user " +
            (*user)->userId + ")" + (action == "add" ? " a moderator." : " off the moderators."));
  out << (action == "add" ? "Added " : "Removed ") << email << " (" << (*user)->userId << ").\n";
  return 0;
}

}  // namespace gh
