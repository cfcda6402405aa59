// The automation driver's UI commands, working through the same input path as a user:
//   tap         {"target": T}  a press and a release at the target's centre, one frame apart;
//               refused (with the reason) when the target is inactive, has no rectangle, is a
//               disabled or not interactable button, is hidden (opacity 0, or nothing shown on
//               it takes input), is clipped away at its centre, lies off screen, or is covered
//               there by another element. Answers {"target": path}.
//   type        {"target": T, "text": S}  taps the text input T (same checks) and types S into
//               it. Answers {"text": the input's text}.
//   key         {"key": "Q", "shift": b, "control": b}  the key goes down in the next frame
//               (which is run) and up in the one after. Answers {}.
//   scroll      {"target": T, "y": Y} sets the scroll view's normalized position (1 top, 0
//               bottom); {"target": T, "wheel": N} turns the wheel N notches over it;
//               {"target": T, "drag": PIXELS} drags from its centre (positive: pointer moving
//               up), over 10 frames, and lets go. Runs one frame after. Answers {"y": position}.
//   orientation {"set": "LandscapeLeft"} (optional) asks for an orientation and runs a frame;
//               answers {"orientation": shown, "width": pixels, "height": pixels}.
//   screenshot  {"file": "name.png"} (optional; by default <data dir>/screenshots/frame-N.png)
//               draws and writes a PNG. Answers {"file": path}. Only .png files are written.
// T is any target the driver resolves; the object found or its nearest ancestor must carry
// the component the command needs. Main thread only.
#pragma once

#include <filesystem>

namespace gh {

class Display;
class Driver;
class Runtime;
class UiInput;

// Adds the commands to `driver`. `display` may be null (no screenshots then). All must outlive
// the driver.
void AddDriverUiCommands(Driver& driver, Runtime& runtime, UiInput& input, Display* display,
                         std::filesystem::path screenshotDir);

}  // namespace gh
