/*
 * Adds four notification behaviours to the global component registry, each under a text name that
 * matches its class; another behaviour needs its own line.
 */
#include "notify/RegisterNotifyComponents.h"

#include "notify/CaptionStrip.h"
#include "notify/ConfirmDialog.h"
#include "notify/ModalPopup.h"
#include "notify/Toaster.h"
#include "platform/core/Schema.h"

namespace gh {

void RegisterNotifyComponents() {
  ComponentRegistry& r = ComponentRegistry::Global();
  r.Add<Toaster>("Toaster");
  r.Add<ModalPopup>("ModalPopup");
  r.Add<CaptionStrip>("CaptionStrip");
  r.Add<ConfirmDialog>("ConfirmDialog");
}

}  // namespace gh
