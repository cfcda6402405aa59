/*
 * Adds two commands that measure the drawn picture rather than the scene. Both first call Look(),
 * which has the display fill one shared DrawnFrame, and then read from it: RectOf looks up a
 * single element, while Lint passes the whole frame to UiLint. The two registered lambdas share
 * one LookCommands object, so each command overwrites the frame the previous one left.
 */
#include "main/DriverLookCommands.h"

#include <cmath>
#include <memory>

#include "main/Driver.h"
#include "platform/board/ErrorCode.h"
#include "platform/core/SceneObject.h"
#include "platform/render/Display.h"
#include "platform/render/DrawnFrame.h"
#include "platform/render/UiLint.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

Json Numbers(double x, double y, double w, double h) {
  return Json(Json::Array{Json(x), Json(y), Json(w), Json(h)});
}

// Rounded to 1/100 of a pixel, so answers read plainly.
double Hundredths(float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; }

class LookCommands {
 public:
  LookCommands(Driver& driver, UiInput& input, Display* display)
      : driver_(driver), input_(input), display_(display) {}

  // The target is resolved and its LayoutRect checked before anything is drawn, so a bad target
  // fails early. The fallback branch below relies on that check when it dereferences
  // LayoutRect::Of() again.
  Result<Json> RectOf(const Json& command) {
    const Json* target = command.Find("target");
    if (!target) return Error{"rect needs a \"target\""};
    auto object = driver_.ResolveTarget(*target);
    if (!object.ok()) return object.error();
    if (!LayoutRect::Of(**object)) return Error{(*object)->Path() + " has no layout rectangle"};
    if (Status looked = Look(); !looked.ok()) return looked.error();
    Json out = Json::MakeObject();
    if (const DrawnFrame::Element* e = frame_.Find(**object)) {
      out.Set("rect", Numbers(Hundredths(e->rect.x), Hundredths(e->rect.y), Hundredths(e->rect.w),
                               Hundredths(e->rect.h)));
    } else {
      // Not reached by the painter (inactive or under opacity 0): where it is laid out.
      const Rect r = LayoutRect::Of(**object)->worldRect();
      // World y grows upwards and window y downwards, so the top left and bottom right corners are
      // converted and subtracted. Corners at pixels (100, 50) and (300, 90) give [100, 50, 200,
      // 40]; starting from the bottom corner would make the height negative.
      const Vec2 corner = UiInput::PixelOf(**object, {r.x, r.top()});
      const Vec2 far = UiInput::PixelOf(**object, {r.right(), r.y});
      out.Set("rect", Numbers(Hundredths(corner.x), Hundredths(corner.y),
                               Hundredths(far.x - corner.x), Hundredths(far.y - corner.y)));
    }
    if (auto seen = frame_.Visible(**object)) {
      out.Set("visible", Numbers(static_cast<double>(seen->x), static_cast<double>(seen->y),
                                  static_cast<double>(seen->w), static_cast<double>(seen->h)));
    } else {
      // An explicit null keeps the "visible" member in the answer even when nothing of the target
      // is seen.
      out.Set("visible", Json());
    }
    return out;
  }

  Result<Json> Lint(const Json& c) {
    double minContrast = UiLint::MIN_CONTRAST;
    if (const Json* m = c.Find("minContrast")) {
      // Both bounds are accepted: 1 and 21 pass, 0.5 and 22 are refused, and so is a number sent
      // as a string. Without the member, UiLint::MIN_CONTRAST applies.
      if (!m->isNumber() || m->asNumber() < 1 || m->asNumber() > 21) {
        return Error{"minContrast must be a number from 1 to 21", ErrorCode::Invalid};
      }
      minContrast = m->asNumber();
    }
    if (Status looked = Look(); !looked.ok()) return looked.error();
    std::vector<LintContrast> measured;
    Json problems = Json::MakeArray();
    for (const LintProblem& p : UiLint(frame_, input_, minContrast).Check(&measured)) {
      Json entry = Json::MakeObject();
      entry.Set("kind", LintKindName(p.kind));
      entry.Set("path", p.path);
      entry.Set("detail", p.detail);
      problems.Append(std::move(entry));
    }
    Json contrasts = Json::MakeArray();
    for (const LintContrast& m : measured) {
      Json entry = Json::MakeObject();
      entry.Set("path", m.path);
      // Rounded for the answer alone: a measured 4.496 reads as 4.5, so a ratio just under a limit
      // can look as if it met it.
      entry.Set("ratio", std::round(m.ratio * 100.0) / 100.0);
      contrasts.Append(std::move(entry));
    }
    Json out = Json::MakeObject();
    out.Set("problems", std::move(problems));
    out.Set("contrasts", std::move(contrasts));
    return out;
  }

 private:
  // Callers return on an error before touching frame_, which cannot be relied on to show the
  // current state unless this succeeded.
  Status Look() {
    if (!display_) return Error{"there is no display: nothing is drawn"};
    return display_->Look(frame_);
  }

  Driver& driver_;
  UiInput& input_;
  Display* display_;
  DrawnFrame frame_;
};

}  // namespace

void AddDriverLookCommands(Driver& driver, UiInput& input, Display* display) {
  auto commands = std::make_shared<LookCommands>(driver, input, display);
  driver.AddCommand("rect", [commands](const Json& c) { return commands->RectOf(c); });
  driver.AddCommand("lint", [commands](const Json& c) { return commands->Lint(c); });
}

}  // namespace gh
