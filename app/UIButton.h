// UIButton: marks an object as one of the app's buttons; it has no effect of its own.
#pragma once

#include "platform/core/Behaviour.h"

namespace gh {

class UIButton : public Behaviour {};

}  // namespace gh
