#include "main/RegisterComponents.h"

#include "tools/RegisterToolComponents.h"

namespace gh {

void RegisterComponents() {
  // Each layer adds its registration call here as it gains component types.
  RegisterToolComponents();
}

}  // namespace gh
