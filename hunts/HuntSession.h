// HuntSession: the hunt that is being recorded, and the app's sessions.
//
// The program makes one for its run and adds it to the runtime's services, where the screens
// find it (tests make their own; with none there, the screens say hunts cannot be recorded). Made,
// it closes
// the sessions that an earlier run left open (killed, crashed) and remembers their ids in
// interrupted(). Start() begins a session: a folder under <data dir>/sessions, the journal with
// the name, place and wall-clock start, the mixer's output as the "mix" sound track (in the
// format of the setting SOUND_FORMAT_SETTING, "opus" or "flac") and, where the microphone
// permission is given and there is a microphone, the first capture device as the "mic" track
// (mono, read from the shared capture, so the dowsing rods go on hearing it too); micState()
// tells which, for the screens. While it runs:
//   - it is the SessionEvents sink, so every tool's SessionEvents::Record() lands in the journal
//     with the time since the start on the frame clock;
//   - it records "opened"/"closed" for every tool scene the user enters and leaves;
//   - each frame it checks, allocating nothing: once a second it writes an "alive" line (which
//     gives an interrupted session its length to the last second) and puts the journal on the
//     disk; it stops the session when the sound writer failed (a full disk) or the session's
//     files reach the cap of the setting SIZE_CAP_SETTING (megabytes; DEFAULT_SIZE_CAP_MB
//     when unset), keeping what was written and leaving the reason in lastStop().
// End() closes the session with an "ended" line; destroying a running session ends it too.
//
// Failures carry a RecordErrorCode; their texts are for people and hold no paths (those go to
// the log). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Runtime.h"
#include "platform/record/ChunkEncoder.h"
#include "platform/record/EventJournal.h"
#include "platform/record/SessionEvents.h"
#include "platform/record/SessionStore.h"

namespace gh {

class Microphone;
class Mixer;
class SoundTrackRecorder;

// Whether the running hunt records the microphone, and if not, why.
enum class MicState { Recording, NotAllowed, NoDevice, Failed, Off };

class HuntSession final : public SessionEvents::Sink, public FrameHooks {
 public:
  static constexpr const char* SOUND_FORMAT_SETTING = "HuntSoundFormat";
  static constexpr const char* SIZE_CAP_SETTING = "HuntSizeCapMB";
  static constexpr int DEFAULT_SIZE_CAP_MB = 2048;
  static constexpr size_t MAX_NAME_BYTES = 120;
  // The microphone track: its rate (one Opus and FLAC both take) and how far the writer may lag.
  static constexpr int MIC_RATE = 48000;
  static constexpr int MIC_READER_SECONDS = 4;

  // `mixer` is the sound recorded as the "mix" track (nullptr: no sound), `microphone` the one
  // recorded as the "mic" track (nullptr: none). Both must outlive the session service.
  // Registers its frame hooks with `runtime`.
  HuntSession(Runtime& runtime, const std::filesystem::path& dataDir, Mixer* mixer,
              Microphone* microphone = nullptr);
  ~HuntSession() override;
  HuntSession(const HuntSession&) = delete;
  HuntSession& operator=(const HuntSession&) = delete;

  // Starts a session. Invalid for a name that is empty after trimming blanks (or a name or
  // place over MAX_NAME_BYTES), Conflict while one runs; the disk's failures as they come.
  RecordStatus Start(std::string_view name, std::string_view place);
  // Ends the running session ("ended", reason "user"). Conflict when none runs.
  RecordStatus End();
  // Adds the user's note. Invalid for an empty note, Conflict when no session runs.
  RecordStatus AddNote(std::string_view text);

  bool running() const { return journal_ != nullptr; }
  // Seconds since the running session started (0 when none runs).
  double elapsed() const;
  const std::string& currentId() const { return id_; }
  const std::string& currentName() const { return name_; }
  // Why the last session stopped by itself (full disk, size cap), until the next Start().
  MicState micState() const { return micState_; }
  const RecordStatus& lastStop() const { return lastStop_; }
  const std::vector<std::string>& interrupted() const { return interrupted_; }
  SessionStore& store() { return store_; }
  // Where exports go: <data dir>/exports.
  const std::filesystem::path& exportsFolder() const { return exports_; }

  void OnSessionEvent(std::string_view tool, std::string_view kind,
                      std::span<const EventField> fields) override;
  void DeliverInput() override;

  // The tool name recorded for a tool scene ("spiritbox", ...); "" for other scenes.
  static std::string_view ToolOfScene(std::string_view scene);

 private:
  void Stop(std::string_view reason, RecordStatus why);
  void Fail(const RecordFailure& failure);
  void FollowScene();
  void StartMicrophone(SoundFormat format);

  Runtime& runtime_;
  Mixer* mixer_;
  Microphone* microphone_;
  MicState micState_ = MicState::Off;
  SessionStore store_;
  std::filesystem::path exports_;
  std::vector<std::string> interrupted_;
  std::unique_ptr<EventJournal> journal_;
  std::unique_ptr<SoundTrackRecorder> mix_;
  std::unique_ptr<SoundTrackRecorder> mic_;
  std::string id_;
  std::string name_;
  std::string tool_;  // the tool scene the user is in, "" for none
  double startTime_ = 0.0;
  double lastAlive_ = 0.0;
  RecordStatus lastStop_;
};

}  // namespace gh
