/*
 * Turns driver commands into pointer, key, text and wheel events on UiInput, and runs frames
 * between them so that the runtime reacts before the answer is built. Tapping, typing into a
 * target, wheeling and dragging share one path: resolve the target, ask ReachByTap for a pixel,
 * feed the input, run frames, read the result back. A frame may destroy the objects involved, so
 * those methods take paths beforehand or hold a Ref and test it again. Orientation and screenshots
 * go to their own service and to the display instead.
 */
#include "main/DriverUiCommands.h"

#include <cmath>

#include "main/Driver.h"
#include "main/DriverLookCommands.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneObject.h"
#include "platform/device/Key.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/render/Display.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ClippingMask.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/OpacityGroup.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapReach.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

// Starts at the object itself and climbs through its parents, so a target may be a part of the
// control: a label inside a text input finds that input. Gives null when neither the object nor an
// ancestor carries a T.
template <class T>
T* NearestWith(SceneObject* object) {
  for (; object; object = object->parent()) {
    if (T* t = object->GetComponent<T>()) return t;
  }
  return nullptr;
}

// Keeps nothing from one command to the next; its members are what the constructor was given.
// display_ may be null, which Screenshot() tests before use.
class UiCommands {
 public:
  UiCommands(Driver& driver, Runtime& runtime, UiInput& input, Display* display,
             std::filesystem::path screenshotDir)
      : driver_(driver), runtime_(runtime), input_(input), display_(display),
        screenshotDir_(std::move(screenshotDir)) {}

  // Where a real tap on `object` lands, in window pixels, or why it cannot reach it.
  Result<Vec2> TapPoint(SceneObject& object) const {
    TapReach reach = ReachByTap(object, input_);
    if (!reach.reachable()) return Error{std::move(reach.reason)};
    return reach.pixel;
  }

  Result<SceneObject*> Target(const Json& command) const {
    const Json* target = command.Find("target");
    if (!target) return Error{"the command needs a \"target\""};
    return driver_.ResolveTarget(*target);
  }

  Result<Json> Tap(const Json& command) {
    auto object = Target(command);
    if (!object.ok()) return object.error();
    auto point = TapPoint(**object);
    if (!point.ok()) return point.error();
    // The tap may destroy the object (a dialog's button takes the dialog down): its path is
    // taken before.
    std::string path = (*object)->Path();
    PressAndRelease(*point);
    Json out = Json::MakeObject();
    out.Set("target", std::move(path));
    return out;
  }

  // The frame between the two events lets the runtime see the pointer held down, and the last one
  // lets the release take effect before the caller goes on. Callers must expect that their objects
  // may be gone afterwards.
  void PressAndRelease(Vec2 pixel) {
    input_.PointerDown(pixel);
    driver_.RunFrames(1);
    input_.PointerUp(pixel);
    driver_.RunFrames(1);
  }

  Result<Json> Type(const Json& command) {
    const Json* text = command.Find("text");
    if (!text || !text->isString()) return Error{"type needs \"text\""};
    if (!command.Find("target")) return TypeIntoFocus(text->asString());
    auto object = Target(command);
    if (!object.ok()) return object.error();
    // A Ref, not a plain pointer, because the frames run by the tap and the typing may destroy the
    // input. The tests of `field` after each run rely on it becoming null then.
    Ref<TextInput> field = NearestWith<TextInput>(*object);
    if (!field) return Error{(*object)->Path() + " is not a text input"};
    // Taken now because the error messages below need the path when the input no longer exists.
    const std::string path = field->object()->Path();
    auto point = TapPoint(*field->object());
    if (!point.ok()) return point.error();
    PressAndRelease(*point);
    if (!field) return Error{path + " was taken down by the tap"};
    // Text() goes to whichever input has the focus, so without this test the text could land in a
    // different field and still be answered as a success.
    if (input_.focused() != field.get()) return Error{path + " did not take the focus"};
    input_.Text(text->asString());
    driver_.RunFrames(1);
    if (!field) return Error{path + " was taken down while typing"};
    Json out = Json::MakeObject();
    // Read back from the input after the frame, so it is the whole content and need not equal the
    // text sent.
    out.Set("text", field->text());
    return out;
  }

  // `type` without a target: the text goes to the input that has the keyboard focus, as typing
  // does, with no tap.
  Result<Json> TypeIntoFocus(const std::string& text) {
    TextInput* field = input_.focused();
    if (!field) return Error{"no text input has the keyboard focus"};
    input_.Text(text);
    driver_.RunFrames(1);
    Json out = Json::MakeObject();
    out.Set("target", field->object()->Path());
    out.Set("text", field->text());
    return out;
  }

  Result<Json> KeyCommand(const Json& command) {
    const Json* name = command.Find("key");
    if (!name || !name->isString()) return Error{"key needs \"key\" (a key name such as \"Q\")"};
    auto key = KeyFromName(name->asString());
    if (!key) return Error{"unknown key \"" + name->asString() + "\""};
    const Json* shift = command.Find("shift");
    const Json* control = command.Find("control");
    // A modifier counts as held just when it is the boolean true: a missing member, or "shift": 1,
    // means not held.
    input_.KeyDown(*key, shift && shift->isBool() && shift->asBool(),
                   control && control->isBool() && control->asBool());
    driver_.RunFrames(1);
    // No frame is run after the release, so the next command that runs one is the first to run
    // with the key up.
    input_.KeyUp(*key);
    Json out = Json::MakeObject();
    // Read after the frame, so a focus moved by the key press shows in the answer; null when no
    // control has it.
    const Component* focus = input_.focusedControl();
    out.Set("focus", focus ? Json(focus->object()->Path()) : Json());
    return out;
  }

  Result<Json> Scroll(const Json& command) {
    auto object = Target(command);
    if (!object.ok()) return object.error();
    Ref<ScrollView> view = NearestWith<ScrollView>(*object);
    if (!view) return Error{(*object)->Path() + " is not in a scroll view"};
    const std::string path = view->object()->Path();
    // Tested for every kind of scroll, since the "y" branch makes no reachability check of its
    // own.
    if (!view->IsActiveAndEnabled()) return Error{view->object()->Path() + " is inactive"};
    const Json* y = command.Find("y");
    const Json* wheel = command.Find("wheel");
    const Json* drag = command.Find("drag");
    if (y && y->isNumber()) {
      // Set on the view directly, not through the input, so this works even where a tap could not
      // reach the view. A numeric "y" takes precedence over "wheel" and "drag".
      view->SetVerticalNormalizedPosition(static_cast<float>(y->asNumber()));
      driver_.RunFrames(1);
    } else if ((wheel && wheel->isNumber()) || (drag && drag->isNumber())) {
      auto point = TapPoint(*view->object());
      if (!point.ok()) return point.error();
      if (wheel) {
        input_.Wheel(*point, static_cast<float>(wheel->asNumber()));
        driver_.RunFrames(1);
      } else {
        const float total = static_cast<float>(drag->asNumber());
        input_.PointerDown(*point);
        driver_.RunFrames(1);
        // Ten equal moves with a frame after each, so the view follows a gradual drag. Window y
        // grows downwards, hence the minus: from y 500 a drag of 200 goes to 480, 460 and so on to
        // 300, where the pointer is released without a further jump.
        for (int i = 1; i <= 10; ++i) {
          input_.PointerMove({point->x, point->y - total * static_cast<float>(i) / 10.0f});
          driver_.RunFrames(1);
        }
        input_.PointerUp({point->x, point->y - total});
        driver_.RunFrames(1);
      }
    } else {
      return Error{"scroll needs \"y\" (a normalized position), \"wheel\" (notches) or \"drag\" (pixels)"};
    }
    if (!view) return Error{path + " was taken down while scrolling"};
    Json out = Json::MakeObject();
    out.Set("y", Json(static_cast<double>(view->verticalNormalizedPosition())));
    return out;
  }

  // Without "set" this just reports and runs no frame. With it, the values are read after a frame
  // and give the orientation in force, which need not be the word sent: AutoRotation is a request.
  Result<Json> TurnScreen(const Json& command) {
    ScreenOrientation& screen = Runtime::Get().services().Get<ScreenOrientation>();
    if (const Json* set = command.Find("set")) {
      // A "set" that is not a string becomes nullopt and so gets the same error as an unknown
      // name.
      auto o = set->isString() ? OrientationFromName(set->asString()) : std::nullopt;
      if (!o) {
        return Error{"\"set\" must be Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight "
                     "or AutoRotation"};
      }
      screen.Set(*o);
      driver_.RunFrames(1);
    }
    Json out = Json::MakeObject();
    out.Set("orientation", OrientationName(screen.current()));
    out.Set("width", Json(static_cast<double>(Canvas::screenPixels().x)));
    out.Set("height", Json(static_cast<double>(Canvas::screenPixels().y)));
    return out;
  }

  Result<Json> Screenshot(const Json& command) {
    if (!display_) return Error{"there is no display to take a screenshot of"};
    std::filesystem::path file;
    if (const Json* f = command.Find("file")) {
      if (!f->isString() || f->asString().empty()) return Error{"\"file\" must be a file name"};
      file = f->asString();
    } else {
      // Named by the frame counter, for example frame-120.png. Taking a screenshot runs no frame,
      // so two in a row without "file" get the same name.
      file = screenshotDir_ / ("frame-" + std::to_string(runtime_.clock().frame()) + ".png");
    }
    // The comparison is case sensitive, so "shot.PNG" is refused; so is a bare ".png", which
    // counts as a name without an extension.
    if (file.extension() != ".png") return Error{"screenshots are PNG files: \"file\" must end in .png"};
    std::error_code ec;
    // An existing regular file passes; a folder that happens to be called "x.png" is refused here
    // with a clear reason.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
      return Error{file.string() + " exists and is not a file"};
    }
    // A bare file name has no parent and skips this step. The error code is tested, not the return
    // value, because create_directories() also returns false when the folder already exists.
    if (file.has_parent_path()) {
      std::filesystem::create_directories(file.parent_path(), ec);
      if (ec) return Error{"cannot make the folder " + file.parent_path().string() + ": " + ec.message()};
    }
    Status saved = display_->SaveScreenshot(file);
    if (!saved.ok()) return saved.error();
    Json out = Json::MakeObject();
    // Made absolute so that a client with a different working directory can find the file.
    out.Set("file", std::filesystem::absolute(file, ec).string());
    return out;
  }

 private:
  Driver& driver_;
  Runtime& runtime_;
  UiInput& input_;
  Display* display_;
  std::filesystem::path screenshotDir_;
};

}  // namespace

void AddDriverUiCommands(Driver& driver, Runtime& runtime, UiInput& input, Display* display,
                         std::filesystem::path screenshotDir) {
  // Shared by the lambdas below, which keep the object alive for as long as one of them is
  // registered. Command is a std::function and needs copyable callables, which a captured
  // unique_ptr would not allow.
  auto commands = std::make_shared<UiCommands>(driver, runtime, input, display,
                                               std::move(screenshotDir));
  driver.AddCommand("tap", [commands](const Json& c) { return commands->Tap(c); });
  driver.AddCommand("type", [commands](const Json& c) { return commands->Type(c); });
  driver.AddCommand("key", [commands](const Json& c) { return commands->KeyCommand(c); });
  driver.AddCommand("scroll", [commands](const Json& c) { return commands->Scroll(c); });
  driver.AddCommand("orientation", [commands](const Json& c) { return commands->TurnScreen(c); });
  driver.AddCommand("screenshot", [commands](const Json& c) { return commands->Screenshot(c); });
  // Registered here as well, so whoever adds the UI commands gets "rect" and "lint" without a
  // second call.
  AddDriverLookCommands(driver, input, display);
}

}  // namespace gh
