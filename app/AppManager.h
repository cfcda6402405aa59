// AppManager: the one object that lives for the whole run, and the app's start-up.
//
// When created it becomes `instance`, marks its object persistent (its object carries the
// background music and the menu camera, and survives every scene change), hides `introSurface`
// and listens to `introVideo`'s events. The intro is the generated clip named `introClip`
// (<generated>/video/<introClip>.mp4), opened when the app manager is created.
//
// Video events: ReadyToPlay shows the surface and starts playback; FinishedPlaying hides the
// surface and runs the sign-in check. An Error is logged and treated like FinishedPlaying, so a
// broken or missing intro never leaves the app on the start scene; without an intro player the
// sign-in check runs at once. The check runs once per run.
//
// Sign-in check: plays `bgMusic`, asks the board's backend for its readiness check and, on the
// main thread once it has completed (whatever its status), takes the default accounts service as
// `auth` and listens to its state. With nobody signed in "LoginScene" is loaded on top of the
// loaded scenes; with a user, `userId` is set, `users/{userId}` is read once and "MenuScene"
// replaces all scenes (unless the menu is open already without the login scene: a sign-in form
// opened it, and reloading would take the user back to its first screen), with `currentUserName` taken from the record's "username" (absent when the
// record has none, or when the read fails, which is logged as a warning). The listener stays for
// the app manager's life, so every later sign-in and sign-out runs these steps again. When the
// check says the board's own files cannot be used (BackendStatus::filesUnusable), nobody could
// sign in: "MenuScene" replaces all scenes without a user, so the tools stay usable.
// A sign-up's record read may come before the sign-up form's own write of the name: the form
// hands the name over with SignedUp(), and it is the user's name from then on, so the new user's
// first comment is signed with it.
//
// Music: FadeOutMusic() fades `bgMusic` out over MUSIC_FADE_SECONDS of frame time and stops it
// (a tool's own sound then plays alone); ResumeMusic() ends a fade in progress, puts the volume
// back to what the scene configured and plays the music when it is not playing. The fade is the
// app manager's, so it goes on across the scene change that follows.
//
// SignUserOut() signs `auth` out and starts the navigation manager's transition to
// "LoginScene"; the sign-out's own state notice then loads nothing more (the transition brings
// the login scene), so the login scene is never loaded twice. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioPlayer.h"
#include "platform/board/BoardAccounts.h"
#include "platform/board/BoardSnapshot.h"
#include "platform/board/Task.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/media/VideoPlayer.h"
#include "platform/media/VideoSurface.h"

namespace gh {

class AppManager : public Behaviour {
 public:
  // Written into every posted story.
  static constexpr int32_t APP_VERSION = 110621;

  std::string userId;
  std::optional<std::string> currentUserName;
  std::shared_ptr<BoardAccounts> auth;
  Ref<AudioPlayer> bgMusic;
  Ref<SceneObject> menuCamera;
  Ref<VideoPlayer> introVideo;
  Ref<VideoSurface> introSurface;
  std::string introClip;

  // The app manager, or nullptr before it is created (or after it is destroyed).
  static AppManager* instance();

  static constexpr double MUSIC_FADE_SECONDS = 1.0;

  void FadeOutMusic();
  void ResumeMusic();

  // Signs out and returns to the login scene (after the navigation click).
  void SignUserOut();
  // A completed sign-up of `uid` with the user name `name`: the name is the user's
  // currentUserName whenever `uid` is signed in, whatever the record read says.
  void SignedUp(std::string uid, std::string name);
  // The sign-up's name of `uid` was refused as taken by another user: the user has no name
  // (currentUserName absent) until they choose one, and userNameTaken() tells so.
  void UserNameRefused(std::string uid);
  // True while the signed-in user has no user name: their record was read and holds none (and
  // no sign-up handed one over), or their sign-up's name was refused. The menu then asks for one
  // (UserNameForm). False while the record has not been read or could not be read.
  bool NeedsUserName() const;
  bool userNameTaken() const;

  static void Describe(SchemaBuilder<AppManager>& s);

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  void IntroVideoEvents(VideoPlayer* player, VideoEventKind kind, VideoError error);
  void LoadUser();
  void AuthStateChanged(const std::optional<BoardUser>& user);
  void OnUserRecord(const TaskOutcome<BoardSnapshot>& outcome);
  Routine MusicFade(int fade);

  bool userLoadStarted_ = false;
  bool userRecordRead_ = false;  // the signed-in user's record was read
  std::string refusedUserId_;   // the sign-up whose name was refused as taken
  bool signOutTransitionStarted_ = false;
  int authListener_ = 0;
  int musicFade_ = 0;             // bumped by each fade and resume; a fade ends when it changes
  float musicVolume_ = -1.0f;     // the configured volume, taken before the first fade
  std::string signedUpUserId_;
  std::string signedUpName_;
};

}  // namespace gh
