/*
 * Joins the event journal, the two sound recorders and the scene the user is in into one
 * recording, whose state is the journal pointer: set means running. Tool events and notes pass
 * through OnSessionEvent() into the journal, while DeliverInput() watches scenes, recorders and
 * size frame by frame. Failures while running go through Fail() to Stop(), which also serves End()
 * and the destructor. A call that writes an event may therefore end the session, so callers test
 * running() again before touching the journal.
 */
#include "hunts/HuntSession.h"

#include <cassert>
#include <chrono>

#include "platform/audio/Microphone.h"
#include "platform/audio/MicrophoneReader.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/SettingsStore.h"
#include "platform/record/SoundTrackRecorder.h"

namespace gh {

namespace {

// Narrows the view without copying, so the result lives only as long as the caller's text: " Old
// Mill\n" gives "Old Mill", and blanks alone give an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

HuntSession::HuntSession(Runtime& runtime, const std::filesystem::path& dataDir, Mixer* mixer,
                         Microphone* microphone)
    : runtime_(runtime), mixer_(mixer), microphone_(microphone), store_(dataDir / "sessions"), exports_(dataDir / "exports") {
  interrupted_ = store_.CloseInterrupted();
  runtime_.AddFrameHooks(this);
}

HuntSession::~HuntSession() {
  // Stopping first closes the journal with the reason "quit" while the mixer and the clock are
  // still in reach.
  if (running()) Stop("quit", std::nullopt);
  runtime_.RemoveFrameHooks(this);
}

std::string_view HuntSession::ToolOfScene(std::string_view scene) {
  struct Entry {
    std::string_view scene, tool;
  };
  static constexpr Entry TOOLS[] = {{"SpiritBoxScene", "spiritbox"},
                                    {"WordGeneratorScene", "wordgen"},
                                    {"SquareDowsingRodsVingette", "rods"},
                                    {"DowsingRodTestScene", "rodstest"},
                                    {"CatBallScene", "catball"},
                                    {"PortalScene", "portal"},
                                    {"CameraScene", "camera"}};
  // The match is exact, and the result views a string literal, so it stays valid after the scene
  // is gone.
  for (const Entry& e : TOOLS) {
    if (e.scene == scene) return e.tool;
  }
  return {};
}

double HuntSession::elapsed() const {
  return running() ? runtime_.clock().time() - startTime_ : 0.0;
}

RecordStatus HuntSession::Start(std::string_view name, std::string_view place) {
  if (running()) return RecordFailure{RecordErrorCode::Conflict, "A hunt is already running"};
  name = Trim(name);
  place = Trim(place);
  if (name.empty()) return RecordFailure{RecordErrorCode::Invalid, "Give the hunt a name"};
  // The limit counts bytes after trimming, not letters: 120 pass, 121 are refused, and a UTF-8
  // letter outside ASCII takes two or more.
  if (name.size() > MAX_NAME_BYTES || place.size() > MAX_NAME_BYTES) {
    return RecordFailure{RecordErrorCode::Invalid, "The name or place is too long"};
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::string id;
  if (RecordStatus st = store_.CreateSession(now, &id)) return st;
  // An unset or unknown setting falls back to Opus.
  const auto format = SoundFormatFromName(runtime_.settings().GetString(SOUND_FORMAT_SETTING))
                          .value_or(SoundFormat::Opus);
  JournalHeader header{id, std::string(name), std::string(place), now,
                       mixer_ ? SoundFormatName(format) : ""};
  RecordFailure failure;
  journal_ = EventJournal::Create(store_.JournalFile(id), header, &failure);
  if (!journal_) return failure;
  if (mixer_) {
    SoundTrackOptions options;
    options.folder = store_.SessionFolder(id);
    options.track = "mix";
    options.format = format;
    options.channels = Mixer::CHANNELS;
    options.sampleRate = Mixer::SAMPLE_RATE;
    mix_ = SoundTrackRecorder::Start(options, &failure);
    if (!mix_) {
      // The journal already exists here, so it is closed and released; otherwise running() would
      // stay true. The time is a literal 0.0 because startTime_ is not set yet.
      journal_->Append(0.0, "session", "ended", {{"reason", RecordErrorName(failure.code)}});
      journal_.reset();
      return failure;
    }
    mixer_->SetOutputTap(mix_.get());
  }
  // StartMicrophone() finds the session folder through id_, so the id must be in place first. A
  // microphone that fails only changes micState_; the session goes on.
  id_ = std::move(id);
  StartMicrophone(format);
  name_ = std::string(name);
  startTime_ = runtime_.clock().time();
  lastAlive_ = 0.0;
  lastStop_.reset();
  tool_.clear();
  // Events are stamped with elapsed(), so the sink is set only after startTime_.
  SessionEvents::SetSink(this);
  Log::Info("Hunt: started session " + id_);
  // With tool_ just cleared, a tool scene already on screen is recorded as "opened" at once.
  FollowScene();
  return std::nullopt;
}

RecordStatus HuntSession::End() {
  if (!running()) return RecordFailure{RecordErrorCode::Conflict, "No hunt is running"};
  Stop("user", std::nullopt);
  return std::nullopt;
}

RecordStatus HuntSession::AddNote(std::string_view text) {
  if (!running()) return RecordFailure{RecordErrorCode::Conflict, "No hunt is running"};
  text = Trim(text);
  if (text.empty()) return RecordFailure{RecordErrorCode::Invalid, "The note is empty"};
  OnSessionEvent("note", "note", std::initializer_list<EventField>{{"text", text}});
  // Writing the note may have failed and stopped the session; lastStop_ then holds that failure.
  if (!running()) return lastStop_;
  return std::nullopt;
}

void HuntSession::OnSessionEvent(std::string_view tool, std::string_view kind,
                                 std::span<const EventField> fields) {
  if (!running()) return;
  if (RecordStatus st = journal_->Append(elapsed(), tool, kind, fields)) Fail(*st);
}

void HuntSession::Fail(const RecordFailure& failure) {
  Log::Error(std::string("Hunt: recording stopped (") + RecordErrorName(failure.code) + ")");
  Stop(RecordErrorName(failure.code), failure);
}

void HuntSession::Stop(std::string_view reason, RecordStatus why) {
  // The sink goes first, so no tool event reaches a journal that is being closed.
  SessionEvents::SetSink(nullptr);
  RecordStatus soundFailure;
  if (mix_) {
    // The mixer must let go of the recorder before it is stopped and destroyed.
    if (mixer_) mixer_->SetOutputTap(nullptr);
    soundFailure = mix_->Stop();
    mix_.reset();
  }
  if (mic_) {
    if (RecordStatus st = mic_->Stop(); st && !soundFailure) soundFailure = st;
    mic_.reset();
  }
  // A failure that shows only when the recorders stop replaces the reason given, so End() can
  // leave "ended" with an error name instead of "user". A cause passed in `why` wins, and the mix
  // track's failure comes before the microphone's.
  if (!why && soundFailure) {
    why = soundFailure;
    reason = RecordErrorName(soundFailure->code);
  }
  // These lines go straight to the journal, because a failure in OnSessionEvent() would call
  // Stop() again. They must precede the reset, after which elapsed() is 0.
  if (!tool_.empty()) journal_->Append(elapsed(), tool_, "closed");
  journal_->Append(elapsed(), "session", "ended", {{"reason", reason}});
  journal_->Sync();
  journal_.reset();
  Log::Info("Hunt: ended session " + id_);
  lastStop_ = std::move(why);
  id_.clear();
  tool_.clear();
}

void HuntSession::StartMicrophone(SoundFormat format) {
  micState_ = MicState::Off;
  if (!microphone_) return;
  const bool allowed = microphone_->Allowed();
  // Devices are asked for only with permission, so a refusal is reported as NotAllowed and not as
  // NoDevice.
  const std::vector<std::string> devices = allowed ? microphone_->Devices() : std::vector<std::string>();
  if (!allowed) {
    micState_ = MicState::NotAllowed;
  } else if (devices.empty()) {
    micState_ = MicState::NoDevice;
  } else {
    auto reader = microphone_->OpenReader(devices.front(), MIC_READER_SECONDS, MIC_RATE);
    if (!reader.ok()) {
      Log::Warning("Hunt: no microphone track: " + reader.message());
      micState_ = MicState::Failed;
    } else {
      SoundTrackOptions options;
      options.folder = store_.SessionFolder(id_);
      options.track = "mic";
      options.format = format;
      RecordFailure failure;
      mic_ = SoundTrackRecorder::StartFromMicrophone(options, std::move(*reader), &failure);
      if (mic_) {
        micState_ = MicState::Recording;
      } else {
        Log::Warning(std::string("Hunt: no microphone track (") + RecordErrorName(failure.code) + ")");
        micState_ = MicState::Failed;
      }
    }
  }
}

void HuntSession::FollowScene() {
  const Scene* scene = runtime_.scenes().activeScene();
  const std::string_view tool = scene ? ToolOfScene(scene->name()) : std::string_view();
  if (tool == tool_) return;
  if (!tool_.empty()) OnSessionEvent(tool_, "closed", {});
  tool_ = tool;
  // Recording "closed" may have stopped the session, hence the second check.
  if (running() && !tool_.empty()) OnSessionEvent(tool_, "opened", {});
}

void HuntSession::DeliverInput() {
  if (!running()) return;
  FollowScene();
  if (!running()) return;
  for (const auto* track : {mix_.get(), mic_.get()}) {
    if (!track) continue;
    if (RecordStatus st = track->failure()) {
      Fail(*st);
      return;
    }
  }
  const double t = elapsed();
  // Counted from the last line written, not from whole seconds: after one at 2.0, frames at 2.98
  // and 3.01 write at 3.01, and the next is due from 4.01.
  if (t - lastAlive_ >= 1.0) {
    lastAlive_ = t;
    OnSessionEvent("session", "alive", {});
    if (!running()) return;
    if (RecordStatus st = journal_->Sync()) {
      Fail(*st);
      return;
    }
    int capMb = runtime_.settings().GetInt(SIZE_CAP_SETTING);
    if (capMb <= 0) capMb = DEFAULT_SIZE_CAP_MB;
    const uint64_t bytes = journal_->bytes() + (mix_ ? mix_->bytes() : 0) + (mic_ ? mic_->bytes() : 0);
    // The cast comes before the multiplication because the default 2048 MB is 2,147,483,648 bytes,
    // one more than a 32-bit int holds. Checked once a second, the files may pass the cap
    // slightly.
    if (bytes >= static_cast<uint64_t>(capMb) * 1024 * 1024) {
      Fail({RecordErrorCode::TooLarge, "The hunt reached its size limit"});
    }
  }
}

}  // namespace gh
