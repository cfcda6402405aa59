// PermissionCallbacks: how a permission request ended, told to the requester on the main
// thread with the permission's identifier. Exactly one of the three is called per request;
// an empty one is skipped. The requester keeps its own state alive or guards it (a Ref in the
// capture): the call comes in a later frame.
#pragma once

#include <functional>
#include <string>

namespace gh {

struct PermissionCallbacks {
  std::function<void(const std::string&)> granted;
  std::function<void(const std::string&)> denied;
  std::function<void(const std::string&)> deniedAndDontAskAgain;
};

}  // namespace gh
