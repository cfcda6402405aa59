// The automation driver's device commands:
//
//   permission  {"cmd":"permission","answer":"grant"|"deny"|"deny-always"}
//               answers the system permission dialog shown now, as the user would, then runs a
//               frame (the requesters are told in it); {"ok":true,"permission":ID,
//               "answer":WORD}. Fails when no dialog is shown, on another answer word, or for
//               "deny-always" before the permission was denied once (the dialog offers no
//               "Don't ask again" then); a failed command answers nothing.
//
// The commands act on the runtime's PermissionService. Main thread only.
#pragma once

namespace gh {

class Driver;

void AddDriverDeviceCommands(Driver& driver);

}  // namespace gh
