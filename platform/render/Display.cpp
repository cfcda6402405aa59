#include "platform/render/Display.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/device/Keyboard.h"
#include "platform/device/ScreenOrientation.h"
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
  int width = 0;
  int height = 0;
  bool quit = false;
  bool textInputOn = false;
  Vec2 pointer;

  ~State() {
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
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          s.pointer = s.ToPixels(e.button.x, e.button.y);
          s.input->PointerDown(s.pointer);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
          s.pointer = s.ToPixels(e.button.x, e.button.y);
          s.input->PointerUp(s.pointer);
        }
        break;
      case SDL_MOUSEMOTION:
        s.pointer = s.ToPixels(e.motion.x, e.motion.y);
        s.input->PointerMove(s.pointer);
        break;
      case SDL_MOUSEWHEEL:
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

void Display::DrawFrame() {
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
  SDL_Rect viewport{0, 0, s.width, s.height};
  SDL_RenderSetViewport(s.renderer, s.window ? nullptr : &viewport);
  const Component* focus = s.input->focusVisible() ? s.input->focusedControl() : nullptr;
  const Color* ring = Theme::Active().Find("focus");
  s.painter->ShowFocus(focus ? focus->object() : nullptr, ring ? *ring : FOCUS_RING);
  s.painter->Draw(*s.runtime, s.width, s.height, s.runtime->clock().time());
}

void Display::LayOutAndDraw() {
  DrawFrame();
  if (state_->window) {
    SDL_RenderPresent(state_->renderer);
  } else {
    SDL_RenderFlush(state_->renderer);  // headless: carry out the queued drawing now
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

}  // namespace gh
