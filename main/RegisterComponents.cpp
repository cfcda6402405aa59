#include "main/RegisterComponents.h"

namespace gh {

void RegisterComponents() {
  // Each layer adds its registration call here as it gains component types.
}

}  // namespace gh
