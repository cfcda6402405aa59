#include "main/RegisterComponents.h"

#include "platform/media/RegisterMediaComponents.h"
#include "platform/ui/RegisterUi.h"
#include "tools/RegisterToolComponents.h"

namespace gh {

void RegisterComponents() {
  // Each layer adds its registration call here as it gains component types.
  RegisterUiComponents();
  RegisterMediaComponents();
  RegisterToolComponents();
}

}  // namespace gh
