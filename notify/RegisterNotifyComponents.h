// Registers the notification components (Toaster, ModalPopup). Call once at start.
#pragma once

namespace gh {

void RegisterNotifyComponents();

}  // namespace gh
