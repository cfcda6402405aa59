#include "platform/render/Display.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/device/Keyboard.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/device/ScreenOrientation.h"
#include "platform/render/DrawnFrame.h"
#include "platform/render/FrameContent.h"
#include "platform/render/UiPainter.h"
#include "platform/render/WindowPlacement.h"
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

// The first screen, as SDL tells it; empty bounds when it cannot.
ScreenFacts FirstScreen() {
  ScreenFacts facts;
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(0, &r) != 0) return facts;
  facts.bounds = {r.x, r.y, r.w, r.h};
  facts.usable = facts.bounds;
  if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) facts.usable = {r.x, r.y, r.w, r.h};
  float diagonalDpi = 0;
  if (SDL_GetDisplayDPI(0, &diagonalDpi, nullptr, nullptr) == 0 && diagonalDpi > 0) {
    facts.diagonalInches = static_cast<float>(std::hypot(facts.bounds.w, facts.bounds.h)) / diagonalDpi;
  }
  return facts;
}

// The focus ring's colour when the theme gives no "focus" role (a light amber that stands out on
// the app's dark screens).
constexpr Color FOCUS_RING{1.0f, 0.78f, 0.2f, 1};

}  // namespace

struct Display::State {
  Runtime* runtime = nullptr;
  UiInput* input = nullptr;
  DisplayOptions options;
  bool headless = false;
  bool sdlStarted = false;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // headless target, square so either orientation fits
  SDL_Renderer* renderer = nullptr;
  std::string rendererName;
  ScreenFacts screen;  // the screen the window opened on
  bool landscape = false;  // the orientation the window is shaped (or being turned) for
  int outputWidth = 0;  // the window's drawable size in pixels
  int outputHeight = 0;
  PixelRect area;  // where in it the UI is drawn; width x height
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

  // Window coordinates to drawing pixels (they differ on high-density screens, and by the
  // bars' width when the UI is drawn in a part of the window).
  Vec2 ToPixels(int x, int y) const {
    if (!window) return {static_cast<float>(x), static_cast<float>(y)};
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    return FingerPixels(static_cast<float>(x) / static_cast<float>(std::max(ww, 1)),
                        static_cast<float>(y) / static_cast<float>(std::max(wh, 1)));
  }

  // A finger's place (fractions of the window) in drawing pixels.
  Vec2 FingerPixels(float x, float y) const {
    return {x * static_cast<float>(outputWidth) - static_cast<float>(area.x),
            y * static_cast<float>(outputHeight) - static_cast<float>(area.y)};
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

  // Reads the window's drawable size and places the drawing area in it.
  void RefreshSize() {
    if (!window) return;
    SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
    area = WindowPlacement::DrawingArea(outputWidth, outputHeight, landscape);
    width = area.w;
    height = area.h;
  }

  // Turns a window that is shaped the other way round from `landscape` a quarter (a full-screen
  // or maximized window keeps its size: the UI is drawn in a part of it).
  void TurnWindow() {
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    if (ww == wh || (ww > wh) == landscape) return;
    const WindowPlan turned = WindowPlacement::Turned(ww, wh, screen);
    // Turn about the window's centre, kept on the screen's usable area.
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    x += (ww - turned.width) / 2;
    y += (wh - turned.height) / 2;
    if (!screen.usable.empty()) {
      const PixelRect& u = screen.usable;
      x = std::clamp(x, u.x, std::max(u.x, u.right() - turned.width));
      y = std::clamp(y, u.y, std::max(u.y, u.bottom() - turned.height));
    }
    SDL_SetWindowSize(window, turned.width, turned.height);
    SDL_SetWindowPosition(window, x, y);
  }
};

Result<std::unique_ptr<Display>> Display::Open(Runtime& runtime, UiInput& input,
                                               const DisplayOptions& options) {
  auto state = std::make_unique<State>();
  state->runtime = &runtime;
  state->input = &input;
  state->options = options;
  state->headless = options.headless;
  const bool landscape = IsLandscape(Runtime::Get().services().Get<ScreenOrientation>().Resolve());
  state->landscape = landscape;
  const int shortSide = std::min(options.width, options.height);
  const int longSide = std::max(options.width, options.height);
  state->width = landscape ? longSide : shortSide;
  state->height = landscape ? shortSide : longSide;
  state->area = {0, 0, state->width, state->height};
  if (options.headless) {
    state->surface = SDL_CreateRGBSurfaceWithFormat(0, longSide, longSide, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!state->surface) return Error{std::string("cannot make the offscreen picture: ") + SDL_GetError()};
    state->renderer = SDL_CreateSoftwareRenderer(state->surface);
    if (!state->renderer) return Error{std::string("cannot start the software renderer: ") + SDL_GetError()};
    state->rendererName = "software";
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
    state->screen = FirstScreen();
    WindowPlan plan{state->width, state->height, false};
    if (options.fitScreen && !state->screen.bounds.empty()) {
      plan = WindowPlacement::Choose(state->screen, landscape);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (plan.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                     SDL_WINDOWPOS_CENTERED_DISPLAY(0), plan.width, plan.height,
                                     flags);
    if (!state->window) {
      return Error{std::string("cannot open a window (is there a display? --headless runs without "
                               "one): ") + SDL_GetError()};
    }
    // The display's accelerated renderer when it has one (or the one SDL_RENDER_DRIVER names),
    // the software renderer otherwise.
    state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!state->renderer) {
      Log::Info(std::string("display: no accelerated renderer (") + SDL_GetError() +
                "); drawing with the software renderer");
      state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!state->renderer) return Error{std::string("cannot start a renderer: ") + SDL_GetError()};
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(state->renderer, &info) == 0 && info.name) state->rendererName = info.name;
    Log::Info("display: a " + std::to_string(plan.width) + " x " + std::to_string(plan.height) +
              (plan.fullScreen ? " full-screen" : "") + " window drawn by the " +
              state->rendererName + " renderer");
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
  Runtime::Get().services().Get<ScreenOrientation>().Apply(Runtime::Get().services().Get<ScreenOrientation>().Resolve());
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
const std::string& Display::rendererName() const { return state_->rendererName; }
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
          Runtime::Get().services().Get<Keyboard>().Reset();
          s.runtime->SetFocus(false);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          s.runtime->SetFocus(true);
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          s.RefreshSize();
          s.content.Forget();  // the bars beside the drawing area may have moved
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
  ScreenOrientation& screen = Runtime::Get().services().Get<ScreenOrientation>();
  const Orientation shown = screen.Resolve();
  const bool wantLandscape = IsLandscape(shown);
  if (s.window) {
    if (wantLandscape != s.landscape) {
      s.landscape = wantLandscape;
      s.TurnWindow();
    }
    // Some window systems apply a new size later; until then the UI is drawn, in its new
    // orientation, in a part of the window.
    s.RefreshSize();
  } else if (wantLandscape != (s.width > s.height) && s.width != s.height) {
    std::swap(s.width, s.height);
    s.area = {0, 0, s.width, s.height};
  }
  screen.Apply(shown);
  Canvas::SetScreenPixels(s.width, s.height);
}

void Display::DrawFrame() {
  State& s = *state_;
  PrepareFrame();
  const SDL_Rect viewport{s.area.x, s.area.y, s.area.w, s.area.h};
  if (s.window && (s.area.w != s.outputWidth || s.area.h != s.outputHeight)) {
    SDL_RenderSetViewport(s.renderer, nullptr);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);  // the bars beside the drawing area
  }
  SDL_RenderSetViewport(s.renderer, &viewport);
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
  const SDL_Rect area{s.area.x, s.area.y, s.width, s.height};  // in the window, not the viewport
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
  const SDL_Rect area{s.area.x, s.area.y, s.width, s.height};  // in the window, not the viewport
  Status result = Ok();
  if (SDL_RenderReadPixels(s.renderer, &area, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(),
                           s.width * 4) != 0) {
    result = Error{std::string("cannot read the picture: ") + SDL_GetError()};
  }
  if (s.window) SDL_RenderPresent(s.renderer);
  return result;
}

}  // namespace gh
