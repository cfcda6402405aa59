// ModeratorsCommand: "ghosthunt-server moderators add EMAIL | remove EMAIL | list", run by the
// board's owner on the server machine, with the server's --data or --postgres flags to find
// the board (it may be running meanwhile). Adds or removes the account of that e-mail address
// to the moderators (ModeratorList) and logs the change; list prints one "uid email" line per
// moderator.
//
// Returns the process's exit status: 0 done, 1 the board or the account could not be found or
// written (said on err), 2 a bad command line (with the usage). Main thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gh {

class ModeratorsCommand {
 public:
  static constexpr const char* USAGE =
      "ghosthunt-server moderators add EMAIL | remove EMAIL | list  [--data DIR | --postgres URL]\n";

  // args: what follows "moderators" on the command line.
  static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

}  // namespace gh
