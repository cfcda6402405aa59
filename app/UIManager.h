// UIManager: moves the user between the screens of a scene and between scenes.
//
// Screens are object subtrees shown one at a time; the manager keeps a history one step deep
// (lastScreen, currentScreen), so going back swaps the two. Every navigation a button triggers
// (ToggleScreen, GoBack, TransitionToScene) first plays `buttonClick` from its start and waits,
// checking once per frame, until it has stopped playing; then it acts in one step. A routine
// started while the click still sounds restarts the click, and every waiting routine acts once
// it has ended. Without a click player the action comes in the same call.
//
// `instance` is the manager created last. Each manager listens for loaded scenes while it lives:
// entering "MenuScene" starts the background music (the audio player on the app manager's
// object) unless it is playing already.
//
// `sceneForTransition` is the one member any thread may write: a non-empty scene name stored
// there is taken (and the slot cleared) in the manager's next frame and opened through the scene
// transition routine. A second name stored before that frame replaces the first.
//
// A scene name that is not among the app's scenes is logged as an error and changes nothing
// (no click, no event, no screen or camera change). Main thread only, but for
// sceneForTransition.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/HandOffLink.h"
#include "platform/core/HandOffSlot.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SceneObject.h"

namespace gh {

class Scene;

class UIManager : public Behaviour {
 public:
  static constexpr const char* MENU_SCENE = "MenuScene";
  static constexpr const char* LOGIN_SCENE = "LoginScene";
  static constexpr const char* RODS_SCENE = "SquareDowsingRodsVingette";
  static constexpr const char* CAMERA_SCENE = "CameraScene";

  Ref<SceneObject> lastScreen;
  Ref<SceneObject> currentScreen;
  Ref<SceneObject> commentInputElements;
  Ref<SceneObject> bottomBar;
  Ref<AudioPlayer> buttonClick;
  HandOffSlot<std::string> sceneForTransition;
  Ref<SceneObject> createStoryView;
  Ref<SceneObject> loadingScreen;
  Event<> OnToolSceneOpen;

  UIManager() : sceneLink_(std::make_shared<HandOffLink>(sceneForTransition)) {}
  ~UIManager() override { sceneLink_->Cut(); }

  // The manager created last, or nullptr when it has been destroyed.
  static UIManager* instance();
  // A link to sceneForTransition for code that completes on another thread (see HandOffLink).
  const std::shared_ptr<HandOffLink>& sceneForTransitionLink() const { return sceneLink_; }

  // After the click: shows UIGroup in place of currentScreen, which becomes lastScreen.
  void ToggleScreen(Ref<SceneObject> UIGroup);
  // After the click: hides currentScreen, shows lastScreen and swaps the two.
  void GoBack();
  // After the click: loads `name` in place of every loaded scene (activating the app manager's
  // menu camera first when it is the menu).
  void TransitionToScene(std::string name);
  // Opens a tool's scene behind the loading cover: raises OnToolSceneOpen, shows loadingScreen,
  // hides the current screen, the bottom bar and the menu camera, then starts the scene
  // transition. For the dowsing rods it also asks for the camera and microphone permissions
  // that are not granted yet, and for the camera view for the camera permission (without it
  // the view could never show the camera), without waiting for the answers.
  void TransitionToTool(std::string name);
  // Shows the comment controls, starts the toggle to storyView and hides the bottom bar at once.
  void TransitionToStoryView(Ref<SceneObject> storyView);
  void TransitionToNewStory();
  // Shows the bottom bar again; the screen does not change.
  void ExitStoryView();
  // Hides `screen` at once, without a click.
  void DisableScreen(Ref<SceneObject> screen);
  // Queue loading `sceneName` on top of the loaded scenes / unloading it; nothing waits.
  void LoadSceneAdditive(std::string sceneName);
  void UnloadScene(std::string sceneName);
  // Play / stop the audio player on the app manager's object.
  void StartBackgroundMusic();
  void StopBackgroundMusic();
  // Fades the background music out (the app manager's FadeOutMusic); wired to OnToolSceneOpen,
  // so no music plays under a tool. Entering the menu scene brings it back.
  void FadeOutBackgroundMusic();

  // The scene transition routine, also started directly by the app manager's sign-out.
  Routine CTransitionToScene(std::string name);

  static void Describe(SchemaBuilder<UIManager>& s);

 protected:
  void OnCreated() override;
  void OnEachFrame() override;

 private:
  Routine CToggleScreen(Ref<SceneObject> UIGroup);
  Routine CGoBack();
  void ActuallyStartTool(std::string name);
  void OnSceneLoaded(Scene& scene, LoadMode mode);
  // Plays the click from its start; ClickPlaying() tells when it has ended.
  void PlayClick();
  bool ClickPlaying();

  std::shared_ptr<HandOffLink> sceneLink_;
};

}  // namespace gh
