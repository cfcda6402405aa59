#include "platform/render/Display.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/core/Log.h"
#include "platform/device/Keyboard.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/render/DrawnFrame.h"
#include "platform/render/FrameContent.h"
#include "platform/render/UiPainter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiInput.h"

namespace gh {
namespace {

std::optional<Key> KeyOf(SDL_Keycode code) {
  if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
  if (code >= SDLK_0 && code <= SDLK_9) {
    return static_cast<Key>(static_cast<int>(Key::Num0) + (code - SDLK_0));
  }
  switch (code) {
    case SDLK_SPACE: return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return Key::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return Key::Control;
    case SDLK_LALT:
    case SDLK_RALT: return Key::Alt;
    default: return std::nullopt;
  }
}

// The event that wakes a window's wait for events when work is posted to the main thread.
std::atomic<Uint32> wakeEvent{0};

void WakeMainLoop() {
  SDL_Event e{};
  e.type = wakeEvent.load();
  if (e.type != 0) SDL_PushEvent(&e);
}

}  // namespace

// The focus ring's colour when the theme gives no "focus" role (a light amber that stands out on
// the app's dark screens).
constexpr Color FOCUS_RING{1.0f, 0.78f, 0.2f, 1};

struct Display::State {
  Runtime* runtime = nullptr;
  UiInput* input = nullptr;
  DisplayOptions options;
  bool headless = false;
  bool sdlStarted = false;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // headless target, square so either orientation fits
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<UiPainter> painter;
  FrameContent content;
  bool drewLast = false;
  uint64_t framesDrawn = 0;
  int width = 0;
  int height = 0;
  bool quit = false;
  bool textInputOn = false;
  Vec2 pointer;
  // The finger that drives the pointer while it touches; other fingers are ignored meanwhile.
  std::optional<SDL_FingerID> finger;

  ~State() {
    if (window) MainThreadQueue::Get().SetWakeUp(nullptr);
    painter.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Window coordinates to drawing pixels (they differ on high-density screens).
  Vec2 ToPixels(int x, int y) const {
    if (!window) return {static_cast<float>(x), static_cast<float>(y)};
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    return {static_cast<float>(x) * static_cast<float>(width) / static_cast<float>(std::max(ww, 1)),
            static_cast<float>(y) * static_cast<float>(height) / static_cast<float>(std::max(wh, 1))};
  }

  // A finger's place (fractions of the window) in drawing pixels.
  Vec2 FingerPixels(float x, float y) const {
    return {x * static_cast<float>(width), y * static_cast<float>(height)};
  }

  // Touch: the first finger down is the pointer until it lifts. Mouse events SDL makes from
  // touches, and touches it makes from the mouse, are dropped: each press counts once.
  void Touch(const SDL_TouchFingerEvent& f, Uint32 type) {
    if (f.touchId == SDL_MOUSE_TOUCHID) return;
    const Vec2 at = FingerPixels(f.x, f.y);
    if (type == SDL_FINGERDOWN) {
      if (finger) return;
      finger = f.fingerId;
      input->PointerDown(at);
      return;
    }
    if (!finger || *finger != f.fingerId) return;
    if (type == SDL_FINGERMOTION) {
      input->PointerMove(at);
    } else {
      input->PointerUp(at);
      finger.reset();
    }
  }

  void RefreshSize() {
    if (window) SDL_GetRendererOutputSize(renderer, &width, &height);
  }
};

Result<std::unique_ptr<Display>> Display::Open(Runtime& runtime, UiInput& input,
                                               const DisplayOptions& options) {
  auto state = std::make_unique<State>();
  state->runtime = &runtime;
  state->input = &input;
  state->options = options;
  state->headless = options.headless;
  const bool landscape = IsLandscape(ScreenOrientation::Main().Resolve());
  const int shortSide = std::min(options.width, options.height);
  const int longSide = std::max(options.width, options.height);
  state->width = landscape ? longSide : shortSide;
  state->height = landscape ? shortSide : longSide;
  if (options.headless) {
    state->surface = SDL_CreateRGBSurfaceWithFormat(0, longSide, longSide, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!state->surface) return Error{std::string("cannot make the offscreen picture: ") + SDL_GetError()};
    state->renderer = SDL_CreateSoftwareRenderer(state->surface);
    if (!state->renderer) return Error{std::string("cannot start the software renderer: ") + SDL_GetError()};
  } else {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return Error{std::string("cannot open a window (is there a display? --headless runs without "
                               "one): ") + SDL_GetError()};
    }
    state->sdlStarted = true;
    // With no display SDL falls back to drawing offscreen, where nobody sees the window: that
    // is no display, unless such a driver was asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && *asked)) {
      return Error{"no display found (DISPLAY and WAYLAND_DISPLAY lead to none); --headless "
                   "runs without one"};
    }
    state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, state->width, state->height,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!state->window) {
      return Error{std::string("cannot open a window (is there a display? --headless runs without "
                               "one): ") + SDL_GetError()};
    }
    state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!state->renderer) state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_SOFTWARE);
    if (!state->renderer) return Error{std::string("cannot start a renderer: ") + SDL_GetError()};
    state->RefreshSize();
    SDL_StopTextInput();
    if (wakeEvent.load() == 0) {
      const Uint32 type = SDL_RegisterEvents(1);
      if (type != static_cast<Uint32>(-1)) wakeEvent.store(type);
    }
    MainThreadQueue::Get().SetWakeUp(&WakeMainLoop);
  }
  SDL_SetRenderDrawBlendMode(state->renderer, SDL_BLENDMODE_BLEND);
  state->painter = std::make_unique<UiPainter>(state->renderer, runtime.options().contentRoot);
  ScreenOrientation::Main().Apply(ScreenOrientation::Main().Resolve());
  Canvas::SetScreenPixels(state->width, state->height);
  return std::unique_ptr<Display>(new Display(std::move(state)));
}

Display::Display(std::unique_ptr<State> state) : state_(std::move(state)) {}

Display::~Display() = default;

bool Display::quitRequested() const { return state_->quit; }
bool Display::drewLastFrame() const { return state_->drewLast; }
double Display::secondsUntilChange() const { return state_->content.secondsUntilChange(); }
uint64_t Display::framesDrawn() const { return state_->framesDrawn; }

void Display::WaitForEvents(double seconds) const {
  if (!state_->window) return;
  const double ms = std::clamp(seconds * 1000.0, 0.0, 60000.0);
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(ms)));
}
int Display::width() const { return state_->width; }
int Display::height() const { return state_->height; }
uint64_t Display::textRasterizations() const { return state_->painter->textRasterizations(); }

void Display::DeliverInput() {
  State& s = *state_;
  if (s.headless) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        s.quit = true;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        s.Touch(e.tfinger, e.type);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_LEFT) {
          s.pointer = s.ToPixels(e.button.x, e.button.y);
          s.input->PointerDown(s.pointer);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_LEFT) {
          s.pointer = s.ToPixels(e.button.x, e.button.y);
          s.input->PointerUp(s.pointer);
        }
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        s.pointer = s.ToPixels(e.motion.x, e.motion.y);
        s.input->PointerMove(s.pointer);
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        s.input->Wheel(s.pointer, e.wheel.preciseY);
        break;
      case SDL_KEYDOWN: {
        const bool control = (e.key.keysym.mod & KMOD_CTRL) != 0;
        const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        if (control && e.key.keysym.sym == SDLK_v) {
          if (char* clip = SDL_GetClipboardText()) {
            s.input->Text(clip);
            SDL_free(clip);
          }
        }
        if (auto key = KeyOf(e.key.keysym.sym)) s.input->KeyDown(*key, shift, control);
        break;
      }
      case SDL_KEYUP:
        if (auto key = KeyOf(e.key.keysym.sym)) s.input->KeyUp(*key);
        break;
      case SDL_TEXTINPUT:
        s.input->Text(e.text.text);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          Keyboard::Main().Reset();
          s.runtime->SetFocus(false);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          s.runtime->SetFocus(true);
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          s.RefreshSize();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          s.content.Forget();  // the window system lost the picture: paint it again
        }
        break;
      default:
        break;
    }
  }
  // The system's text entry (and on-screen keyboard) is on while an input has the focus.
  const bool wantText = s.input->focused() != nullptr;
  if (wantText != s.textInputOn) {
    wantText ? SDL_StartTextInput() : SDL_StopTextInput();
    s.textInputOn = wantText;
  }
}

void Display::PrepareFrame() {
  State& s = *state_;
  // Turn the window to the orientation asked for.
  ScreenOrientation& screen = ScreenOrientation::Main();
  const Orientation shown = screen.Resolve();
  const bool wantLandscape = IsLandscape(shown);
  if (wantLandscape != (s.width > s.height) && s.width != s.height) {
    if (s.window) {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(s.window, &ww, &wh);
      SDL_SetWindowSize(s.window, wh, ww);
      s.RefreshSize();
      // Some window systems apply the new size later; draw at the size asked for meanwhile.
      if ((s.width > s.height) != wantLandscape) std::swap(s.width, s.height);
    } else {
      std::swap(s.width, s.height);
    }
  }
  screen.Apply(shown);
  Canvas::SetScreenPixels(s.width, s.height);
}

void Display::DrawFrame() {
  State& s = *state_;
  PrepareFrame();
  SDL_Rect viewport{0, 0, s.width, s.height};
  SDL_RenderSetViewport(s.renderer, s.window ? nullptr : &viewport);
  const Component* focus = s.input->focusVisible() ? s.input->focusedControl() : nullptr;
  const Color* ring = Theme::Active().Find("focus");
  s.painter->ShowFocus(focus ? focus->object() : nullptr, ring ? *ring : FOCUS_RING);
  s.painter->Draw(*s.runtime, s.width, s.height, s.runtime->clock().time());
}

void Display::LayOutAndDraw() {
  State& s = *state_;
  PrepareFrame();
  s.drewLast = s.content.Record(*s.runtime, s.width, s.height, s.runtime->clock().time()) ||
               !s.options.skipUnchanged;
  if (!s.drewLast) return;  // the window (or the picture) already shows this frame
  ++s.framesDrawn;
  DrawFrame();
  if (s.window) {
    SDL_RenderPresent(s.renderer);
  } else {
    SDL_RenderFlush(s.renderer);  // headless: carry out the queued drawing now
  }
}

Status Display::SaveScreenshot(const std::filesystem::path& file) {
  State& s = *state_;
  DrawFrame();
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!shot) return Error{std::string("cannot make the screenshot: ") + SDL_GetError()};
  SDL_Rect area{0, 0, s.width, s.height};
  Status result = Ok();
  if (SDL_RenderReadPixels(s.renderer, &area, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) != 0) {
    result = Error{std::string("cannot read the picture: ") + SDL_GetError()};
  } else if (IMG_SavePNG(shot, file.c_str()) != 0) {
    result = Error{"cannot write " + file.string() + ": " + IMG_GetError()};
  }
  SDL_FreeSurface(shot);
  if (s.window) SDL_RenderPresent(s.renderer);
  return result;
}

Status Display::Look(DrawnFrame& frame) {
  State& s = *state_;
  DrawFrame();
  s.painter->Describe(frame);
  frame.width = s.width;
  frame.height = s.height;
  frame.pixels.assign(static_cast<size_t>(s.width) * s.height, 0);
  SDL_Rect area{0, 0, s.width, s.height};
  Status result = Ok();
  if (SDL_RenderReadPixels(s.renderer, &area, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                           s.width * 4) != 0) {
    result = Error{std::string("cannot read the picture: ") + SDL_GetError()};
  }
  if (s.window) SDL_RenderPresent(s.renderer);
  return result;
}

}  // namespace gh
