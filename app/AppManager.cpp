/*
 * Carries start-up from the intro to the first screen and then follows the signed-in user for the
 * rest of the run. Each way out of the intro leads to LoadUser(), which ends by listening for
 * account changes; a user found there has their record read, and OnUserRecord() opens the menu.
 * The user's name can come from that record or from a sign-up, in either order, so the signed-up
 * and refused ids are kept to decide which one holds. Callbacks that may answer late hold a Ref to
 * the app manager and do nothing once it is gone.
 */
#include "app/AppManager.h"

#include <algorithm>

#include "app/OptionalTextCodec.h"
#include "app/UIManager.h"
#include "platform/board/BoardBackend.h"
#include "platform/board/BoardDatabase.h"
#include "platform/board/BoardNode.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/Schema.h"
#include "platform/core/SceneLibrary.h"
#include "platform/core/SceneManager.h"
#include "platform/media/VideoEvent.h"

namespace gh {
namespace {

// Held as a Ref rather than a plain pointer, so instance() gives null after the object is
// destroyed without anything having to reset it.
Ref<AppManager>& Shared() {
  static Ref<AppManager> shared;
  return shared;
}

}  // namespace

AppManager* AppManager::instance() { return Shared().get(); }

void AppManager::OnCreated() {
  Shared() = this;
  Runtime::Get().scenes().MarkPersistent(*object());
  if (introSurface) introSurface->SetEnabled(false);
  VideoPlayer* video = introVideo.get();
  if (!video) {
    Log::Warning("AppManager: no intro video; going straight to the sign-in check");
    LoadUser();
    return;
  }
  // Listening starts before Open(), so an error raised while opening is heard and start-up still
  // moves on.
  video->events.AddListener(this, [this](VideoPlayer* player, VideoEventKind kind,
                                         VideoError error) {
    IntroVideoEvents(player, kind, error);
  });
  if (introClip.empty()) return;  // the player opens its own url
  if (!IsValidAssetName(introClip)) {
    Log::Error("AppManager: not a valid intro clip name: \"" + introClip + "\"");
    LoadUser();
    return;
  }
  const auto path = Runtime::Get().options().generatedRoot / "video" / (introClip + ".mp4");
  // A refused location raises the player's Error event, which moves start-up on.
  (void)video->Open(std::filesystem::absolute(path).string(), false);
}

void AppManager::OnDestroyed() {
  if (auth && authListener_ != 0) auth->RemoveStateListener(authListener_);
  // Zero stands for no listener, which is also the state when start-up never got as far as the
  // accounts service.
  authListener_ = 0;
}

void AppManager::IntroVideoEvents(VideoPlayer* player, VideoEventKind kind, VideoError error) {
  switch (kind) {
    case VideoEventKind::ReadyToPlay:
      if (introSurface) introSurface->SetEnabled(true);
      if (player) player->Play();
      Log::Info("OnVideoComplete// Play");
      break;
    case VideoEventKind::FinishedPlaying:
      Log::Info("OnVideoComplete// FinishedPlaying");
      if (introSurface) introSurface->SetEnabled(false);
      LoadUser();
      break;
    case VideoEventKind::Error:
      Log::Error(std::string("The intro video cannot be played (") + VideoErrorName(error) +
                 (player && !player->lastError().empty() ? ": " + player->lastError() : "") +
                 "); going on without it");
      if (introSurface) introSurface->SetEnabled(false);
      LoadUser();
      break;
    default:
      break;
  }
  Log::Info(std::string("Media Player Event: ") + VideoEventKindName(kind));
}

void AppManager::FadeOutMusic() {
  if (!bgMusic || !bgMusic->IsPlaying()) return;
  // Taken once only: a fade started while another runs would otherwise store a half-lowered volume
  // as the configured one. With 0.8 configured and a second fade starting at 0.4, ResumeMusic()
  // still puts back 0.8.
  if (musicVolume_ < 0) musicVolume_ = bgMusic->volume();
  // The raised number makes a fade already running stale, so two fades never set the volume in
  // turn.
  StartRoutine(MusicFade(++musicFade_));
}

Routine AppManager::MusicFade(int fade) {
  const float from = bgMusic ? bgMusic->volume() : 0.0f;
  double elapsed = 0;
  while (bgMusic && fade == musicFade_ && elapsed < MUSIC_FADE_SECONDS) {
    co_await NextFrame{};
    // Checked again after the wait, because the player may have gone or ResumeMusic() may have run
    // meanwhile; going on would lower the volume it has just restored.
    if (!bgMusic || fade != musicFade_) co_return;
    elapsed += DeltaTime();
    // Scaled from the starting volume, not the last one: from 0.8, after 0.25 s of the 1 s fade,
    // the volume is 0.6. The max keeps a long last frame from giving a negative volume.
    bgMusic->SetVolume(from * static_cast<float>(std::max(0.0, 1.0 - elapsed / MUSIC_FADE_SECONDS)));
  }
  if (bgMusic && fade == musicFade_) bgMusic->Stop();
}

void AppManager::ResumeMusic() {
  // Raised before anything else, so a running fade stops at its next check and does not stop the
  // music restarted below.
  ++musicFade_;
  if (!bgMusic) return;
  if (musicVolume_ >= 0) bgMusic->SetVolume(musicVolume_);
  if (!bgMusic->IsPlaying()) bgMusic->Play();
}

void AppManager::LoadUser() {
  // Several intro events can lead here, such as an error followed by an end; a second pass would
  // add a second account listener and have each sign-in handled twice.
  if (userLoadStarted_) return;
  userLoadStarted_ = true;
  if (bgMusic) bgMusic->Play();
  std::shared_ptr<BoardBackend> backend = Runtime::Get().services().Find<BoardBackend>();
  if (!backend) {
    Log::Error("AppManager: no board backend is installed; nobody can sign in");
    return;
  }
  Ref<AppManager> self(this);
  backend->CheckReady().ContinueOnMainThread([self](const TaskOutcome<BackendStatus>& outcome) {
    AppManager* app = self.get();
    if (!app) return;
    // Only a completed check that reports unusable files ends here; a check that failed goes on to
    // the accounts service.
    if (outcome.Succeeded() && outcome.value->filesUnusable) {
      // Nobody can sign in to a board whose files cannot be used: the tools work without it,
      // and the stories screens say what is wrong.
      Log::Error("The board cannot be used (" + outcome.value->detail +
                 "); opening the menu without a user");
      Runtime::Get().scenes().Load(UIManager::MENU_SCENE, LoadMode::Replace);
      return;
    }
    app->auth = Runtime::Get().services().Find<BoardAccounts>();
    if (!app->auth) {
      Log::Error("AppManager: no accounts service is installed; nobody can sign in");
      return;
    }
    app->authListener_ = app->auth->AddStateListener(
        [self](const std::optional<BoardUser>& user) {
          if (AppManager* a = self.get()) a->AuthStateChanged(user);
        });
  });
}

void AppManager::AuthStateChanged(const std::optional<BoardUser>& user) {
  SceneManager& scenes = Runtime::Get().scenes();
  if (!user) {
    userRecordRead_ = false;
    if (signOutTransitionStarted_) {
      // The flag covers a single notice and is cleared by it, so a later sign-out from elsewhere
      // loads the login scene again.
      signOutTransitionStarted_ = false;  // the sign-out's transition brings the login scene
      return;
    }
    scenes.Load(UIManager::LOGIN_SCENE, LoadMode::Additive);
    return;
  }
  signOutTransitionStarted_ = false;
  userId = user->userId;
  userRecordRead_ = false;
  if (userId.empty()) return;
  // Uses the handed-over name at once, so it is there while the record is still being read.
  if (userId == signedUpUserId_) currentUserName = signedUpName_;
  Log::Info("This also Runs");
  std::shared_ptr<BoardDatabase> database = Runtime::Get().services().Find<BoardDatabase>();
  if (!database) {
    Log::Error("AppManager: no board database is installed");
    return;
  }
  Ref<AppManager> self(this);
  database->Root().Child("users").Child(userId).ReadOnce().ContinueOnMainThread(
      [self](const TaskOutcome<BoardSnapshot>& outcome) {
        if (AppManager* app = self.get()) app->OnUserRecord(outcome);
      });
}

void AppManager::OnUserRecord(const TaskOutcome<BoardSnapshot>& outcome) {
  if (outcome.Succeeded()) {
    Log::Info("User is auto signing in");
    BoardSnapshot name = outcome.value->Child("username");
    currentUserName = name.Exists() ? std::optional<std::string>(name.Text()) : std::nullopt;
    // The handed-over name wins over the record, which may have been read before the sign-up's
    // name was written to it.
    if (!signedUpUserId_.empty() && signedUpUserId_ == userId) currentUserName = signedUpName_;
    // Set only on a successful read, so a failed one is not mistaken for a user without a name.
    userRecordRead_ = true;
  } else {
    Log::Warning("Cannot read the record of user " + userId + ": " +
                 (outcome.Failed() ? outcome.message : std::string("the read was canceled")) +
                 "; opening the menu without a user name");
    currentUserName.reset();
  }
  SceneManager& scenes = Runtime::Get().scenes();
  // After a sign-up or sign-in the form has opened the menu already, and the user may be on
  // another of its screens when a slow read answers: opening it again would take them back.
  if (scenes.Find(UIManager::MENU_SCENE) && !scenes.Find(UIManager::LOGIN_SCENE)) return;
  scenes.Load(UIManager::MENU_SCENE, LoadMode::Replace);
}

// Works on either side of the sign-in notice: if the user is already signed in the name is applied
// here, otherwise AuthStateChanged() applies it from the stored pair.
void AppManager::SignedUp(std::string uid, std::string name) {
  signedUpUserId_ = std::move(uid);
  signedUpName_ = std::move(name);
  if (!userId.empty() && userId == signedUpUserId_) {
    currentUserName = signedUpName_;
  }
  if (refusedUserId_ == signedUpUserId_) refusedUserId_.clear();
}

// The stored pair is dropped too, or the next record read would bring the refused name back. The
// refusal is remembered by id, so it also holds when it comes before the sign-in notice.
void AppManager::UserNameRefused(std::string uid) {
  if (uid == signedUpUserId_) {
    signedUpUserId_.clear();
    signedUpName_.clear();
  }
  refusedUserId_ = uid;
  if (uid == userId) currentUserName.reset();
}

bool AppManager::NeedsUserName() const {
  // A missing name alone is not enough, since it is also missing while the read is pending; a
  // refusal is certain without the read.
  return !userId.empty() && !currentUserName && (userRecordRead_ || userNameTaken());
}

bool AppManager::userNameTaken() const {
  return !userId.empty() && refusedUserId_ == userId && !currentUserName;
}

void AppManager::SignUserOut() {
  if (auth) auth->SignOut();
  if (UIManager* ui = UIManager::instance()) {
    // Raised only when there is an accounts service to send the notice that clears it; otherwise
    // it would stay up and swallow a later one.
    signOutTransitionStarted_ = auth != nullptr;
    ui->StartRoutine(ui->CTransitionToScene(UIManager::LOGIN_SCENE));
  } else {
    Log::Warning("AppManager: no navigation manager to open the login scene after signing out");
  }
}

void AppManager::Describe(SchemaBuilder<AppManager>& s) {
  s.Field("userId", &AppManager::userId)
      .Field("currentUserName", &AppManager::currentUserName)
      .Field("bgMusic", &AppManager::bgMusic)
      .Field("menuCamera", &AppManager::menuCamera)
      .Field("introVideo", &AppManager::introVideo)
      .Field("introSurface", &AppManager::introSurface)
      .Field("introClip", &AppManager::introClip)
      .Operation("SignUserOut", &AppManager::SignUserOut);
}

}  // namespace gh
