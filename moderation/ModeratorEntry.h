// ModeratorEntry: shows `button` (the way to the moderators' queue) only to a moderator.
//
// Each time its object becomes active the button is hidden and moderators/{me} is read (the
// board lets each user read only their own entry); once the board answers that the entry
// exists, the button is shown. Nobody signed in, no entry or a failed read (logged) leave it
// hidden. This only hides a way in: the board itself refuses the queue to anyone else. An answer
// that comes after the object was left is dropped. Main thread only.
#pragma once

#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace gh {

class ModeratorEntry : public Behaviour {
 public:
  Ref<SceneObject> button;

  static void Describe(SchemaBuilder<ModeratorEntry>& s);

 protected:
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  uint64_t opening_ = 0;
};

}  // namespace gh
