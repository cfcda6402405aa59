// SignOut: a sign-out button's target. SignOutUser() asks the app manager to sign the user out
// (an error is logged when there is no app manager). Main thread only.
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class SignOut : public Behaviour {
 public:
  void SignOutUser();

  static void Describe(SchemaBuilder<SignOut>& s);
};

}  // namespace gh
