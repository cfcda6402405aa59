// The automation driver's eyes: what the frame shows, as the painter drew it.
//   rect  {"target": T}  draws the current state and answers {"rect": [x, y, w, h],
//         "visible": [x, y, w, h] or null} in window pixels (x right, y down): the target's
//         laid-out rectangle, and the bounding box of what is seen of it: cut by every clip and
//         the screen, less the opaque graphics drawn over it later (its own children do not
//         cover it). null when none of it is seen: inactive, under opacity 0, clipped away, off
//         screen or painted over.
//   lint  {}  draws the current state and answers {"problems": [{"kind": K, "path": P,
//         "detail": S}, ...]}: what a user would see as broken (UiLint lists the kinds).
// Main thread only.
#pragma once

namespace gh {

class Display;
class Driver;
class UiInput;

// Adds the commands to `driver`. With no `display` they answer that there is nothing drawn.
// All must outlive the driver.
void AddDriverLookCommands(Driver& driver, UiInput& input, Display* display);

}  // namespace gh
