/*
 * Runs navigation as coroutines with one pattern: play the click, wait until it stops, then change
 * screens or scenes. Names from other threads arrive through the hand-off slot, which the frame
 * update empties into the same scene transition routine that buttons and tools use. The toggle and
 * back routines touch the screen history only after their wait, so routines that overlap build on
 * each other's result. Music and the menu camera belong to the app manager, which is looked up at
 * each use and may be absent.
 */
#include "app/UIManager.h"

#include "app/AppManager.h"
#include "app/SceneNames.h"
#include "platform/core/Runtime.h"
#include "platform/core/Scene.h"
#include "platform/core/Schema.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"

namespace gh {
namespace {

// The function-local static is built at first use, so no start-up order between files matters. A
// Ref is kept because a raw pointer would dangle once the manager is destroyed.
Ref<UIManager>& Shared() {
  static Ref<UIManager> shared;
  return shared;
}

// Skips unset references, which lets callers pass optional scene fields unchecked.
void SetActive(const Ref<SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

// Null without an app manager or without a player on its object, so callers test the result.
AudioPlayer* BackgroundMusic() {
  AppManager* app = AppManager::instance();
  return app ? app->object()->GetComponent<AudioPlayer>() : nullptr;
}

void RequestIfMissing(std::string_view permission) {
  PermissionService& service = Runtime::Get().services().Get<PermissionService>();
  if (!service.HasUserAuthorized(permission)) {
    service.RequestUserPermission(std::string(permission), {});
  }
}

}  // namespace

UIManager* UIManager::instance() { return Shared().get(); }

void UIManager::OnCreated() {
  // The newest manager takes over unconditionally. When it is destroyed the slot does not fall
  // back to an older one that is still alive.
  Shared() = this;
  Runtime::Get().scenes().sceneLoaded.AddListener(
      this, [this](Scene& scene, LoadMode mode) { OnSceneLoaded(scene, mode); });
}

void UIManager::OnEachFrame() {
  // Taking clears the slot, so a stored name starts one transition and not one per frame.
  std::string name = sceneForTransition.Take();
  if (!name.empty()) StartRoutine(CTransitionToScene(std::move(name)));
}

void UIManager::PlayClick() {
  if (AudioPlayer* click = buttonClick.get()) {
    click->SetPosition(0);
    click->Play();
  }
}

bool UIManager::ClickPlaying() {
  // Fetched afresh at each check: if the player is destroyed during a wait, this turns false and
  // the waiting routine continues.
  AudioPlayer* click = buttonClick.get();
  return click && click->IsPlaying();
}

void UIManager::ToggleScreen(Ref<SceneObject> UIGroup) { StartRoutine(CToggleScreen(UIGroup)); }

void UIManager::GoBack() { StartRoutine(CGoBack()); }

void UIManager::TransitionToScene(std::string name) {
  StartRoutine(CTransitionToScene(std::move(name)));
}

Routine UIManager::CToggleScreen(Ref<SceneObject> UIGroup) {
  PlayClick();
  co_await WaitWhile([this] { return ClickPlaying(); });
  // Read after the wait, not at the press. If two toggles wait on one click and resume in the
  // order started, going from A to B and then C ends with B as lastScreen and C as currentScreen.
  lastScreen = currentScreen;
  // Hiding comes before showing, so toggling to the screen that is already open leaves it active.
  SetActive(lastScreen, false);
  currentScreen = UIGroup;
  SetActive(UIGroup, true);
}

Routine UIManager::CGoBack() {
  PlayClick();
  co_await WaitWhile([this] { return ClickPlaying(); });
  SetActive(currentScreen, false);
  SetActive(lastScreen, true);
  // With A last and B current, this leaves B last and A current, so a second back returns to B.
  std::swap(lastScreen, currentScreen);
}

// The name is taken by value because the routine uses it after the wait, when a caller's string
// could be gone.
Routine UIManager::CTransitionToScene(std::string name) {
  if (!IsAppScene(name)) co_return;
  PlayClick();
  co_await WaitWhile([this] { return ClickPlaying(); });
  if (name == MENU_SCENE) {
    // TransitionToTool switches this camera off, so it is switched on again on the way to the
    // menu. The name is compared before the load below moves it away.
    if (AppManager* app = AppManager::instance()) SetActive(app->menuCamera, true);
  }
  Runtime::Get().scenes().Load(std::move(name), LoadMode::Replace);
}

void UIManager::TransitionToTool(std::string name) {
  // The routine checks the name too, but only after the cover is up and the event raised, so a bad
  // name has to be stopped here.
  if (!IsAppScene(name)) return;
  OnToolSceneOpen.Raise();
  SetActive(loadingScreen, true);
  SetActive(currentScreen, false);
  SetActive(bottomBar, false);
  if (AppManager* app = AppManager::instance()) SetActive(app->menuCamera, false);
  // Both comparisons are stored now because the name is moved away when the tool is started,
  // before the permissions are asked for.
  const bool rods = name == RODS_SCENE;
  const bool camera = name == CAMERA_SCENE;
  ActuallyStartTool(std::move(name));
  // The rods can lead to two requests, camera and then microphone, the camera scene to one, and
  // other tools to none.
  if (rods || camera) RequestIfMissing(Permission::CAMERA);
  if (rods) RequestIfMissing(Permission::RECORD_AUDIO);
}

void UIManager::ActuallyStartTool(std::string name) {
  StartRoutine(CTransitionToScene(std::move(name)));
}

void UIManager::TransitionToStoryView(Ref<SceneObject> storyView) {
  SetActive(commentInputElements, true);
  ToggleScreen(storyView);
  SetActive(bottomBar, false);
}

void UIManager::TransitionToNewStory() { ToggleScreen(createStoryView); }

void UIManager::ExitStoryView() { SetActive(bottomBar, true); }

void UIManager::DisableScreen(Ref<SceneObject> screen) { SetActive(screen, false); }

void UIManager::LoadSceneAdditive(std::string sceneName) {
  if (!IsAppScene(sceneName)) return;
  Runtime::Get().scenes().Load(std::move(sceneName), LoadMode::Additive);
}

void UIManager::UnloadScene(std::string sceneName) {
  Runtime::Get().scenes().Unload(std::move(sceneName));
}

void UIManager::StartBackgroundMusic() {
  if (AudioPlayer* music = BackgroundMusic()) music->Play();
}

void UIManager::StopBackgroundMusic() {
  if (AudioPlayer* music = BackgroundMusic()) music->Stop();
}

void UIManager::FadeOutBackgroundMusic() {
  if (AppManager* app = AppManager::instance()) app->FadeOutMusic();
}

void UIManager::OnSceneLoaded(Scene& scene, LoadMode /*mode*/) {
  // The mode is ignored, so the menu brings the music back whether it replaced the other scenes or
  // was added to them.
  if (scene.name() != MENU_SCENE) return;
  if (AppManager* app = AppManager::instance()) {
    // The app manager also runs the fade-out, so bringing the music back is left to it.
    app->ResumeMusic();
    return;
  }
  AudioPlayer* music = BackgroundMusic();
  if (music && !music->IsPlaying()) music->Play();
}

// Operations are bound by these strings, so renaming a method does not rename its operation.
void UIManager::Describe(SchemaBuilder<UIManager>& s) {
  s.Field("lastScreen", &UIManager::lastScreen)
      .Field("currentScreen", &UIManager::currentScreen)
      .Field("commentInputElements", &UIManager::commentInputElements)
      .Field("bottomBar", &UIManager::bottomBar)
      .Field("buttonClick", &UIManager::buttonClick)
      .Field("sceneForTransition", &UIManager::sceneForTransition)
      .Field("createStoryView", &UIManager::createStoryView)
      .Field("loadingScreen", &UIManager::loadingScreen)
      .Field("OnToolSceneOpen", &UIManager::OnToolSceneOpen)
      .Operation("ToggleScreen", &UIManager::ToggleScreen)
      .Operation("GoBack", &UIManager::GoBack)
      .Operation("TransitionToScene", &UIManager::TransitionToScene)
      .Operation("TransitionToTool", &UIManager::TransitionToTool)
      .Operation("TransitionToStoryView", &UIManager::TransitionToStoryView)
      .Operation("TransitionToNewStory", &UIManager::TransitionToNewStory)
      .Operation("ExitStoryView", &UIManager::ExitStoryView)
      .Operation("DisableScreen", &UIManager::DisableScreen)
      .Operation("LoadSceneAdditive", &UIManager::LoadSceneAdditive)
      .Operation("UnloadScene", &UIManager::UnloadScene)
      .Operation("StartBackgroundMusic", &UIManager::StartBackgroundMusic)
      .Operation("StopBackgroundMusic", &UIManager::StopBackgroundMusic)
      .Operation("FadeOutBackgroundMusic", &UIManager::FadeOutBackgroundMusic);
}

}  // namespace gh
