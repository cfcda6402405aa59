// BackendInit: runs the board backend's readiness check when its object first becomes active.
// The check ends on a worker thread, which touches no scene object: an available backend is
// taken as the default one; otherwise an error line names the status. Without an installed
// backend the error is logged at once. Main thread only (the continuation only logs).
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class BackendInit : public Behaviour {
 protected:
  void OnCreated() override;
};

}  // namespace gh
