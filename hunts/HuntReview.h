// HuntReview: one recorded session, opened for review.
//
// Open(id) reads the session: `title` shows its name, `info` its place, date, length, state and
// event count; `timeline` (a raw image) shows, across the session's length, the waveform of the
// "mix" track, the waveform of the "mic" track and the microphone's spectrogram (low notes at the
// bottom), then one lane per tool with a mark per event at its time (starred marks in gold).
// The marks show at once; the sound's lanes are worked out from the decoded chunks on a thread
// of their own (seconds for a long night) and drawn when ready (`overviewReady`; opening another
// session drops the work for this one). A button on the timeline plays from the moment tapped
// (PlayFromTimeline()); `content` gets one row per event (at most MAX_ROWS, all of them
// or the starred ones only) from `markTemplate`: its "Time" and "What" labels, the row's button
// plays the recording from that moment, its "Star" button (label "Label": ☆ or ★) stars or
// unstars it (kept in the session's folder).
//
// Playback plays the "mix" track through `player` from the moment chosen, forward or reversed
// (negative pitch) at 0.5x, 1x or 2x, on to the session's end (or start): the player holds the
// chunk playing and its neighbours, and each frame, once playback has moved into another chunk,
// the window moves with it (one more chunk decoded). `playState` tells what plays. A session
// without sound says so in `message`.
//
// Export() exports the session as a folder named in `exportName`, ExportZip() as a zip of that
// name (see SessionExport). Where the desktop has a file chooser (FileChooser), the user first
// chooses the folder to put the export in, or the zip file to save (the name offered); without
// one, or when it fails, the export goes into the hunt exports folder of the data folder; a
// chooser the user closes exports nothing. A bad name is refused before any chooser opens. And
// Share() fills the story form (`storyTitle`, `storyBody`) with the session's summary and shows
// `storyScreen`, where the user posts it as any story. Results and refusals show in `message`.
// Main thread only.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/core/Schema.h"
#include "platform/device/FileChooser.h"
#include "platform/record/JournalReader.h"
#include "platform/record/TrackOverview.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class HuntReview : public Behaviour {
 public:
  static constexpr size_t MAX_ROWS = 150;
  static constexpr double CHUNK_SECONDS = 10.0;
  static constexpr int TIMELINE_WIDTH = 960;
  static constexpr int LANE_HEIGHT = 24;
  static constexpr int WAVE_HEIGHT = 48;
  static constexpr int SPECTRUM_HEIGHT = 96;

  Ref<TextLabel> title;
  Ref<TextLabel> info;
  Ref<RawImage> timeline;
  Ref<SceneObject> content;
  SceneTemplate markTemplate;
  float markHeight = 130;
  Ref<AudioPlayer> player;
  Ref<TextLabel> playState;
  Ref<TextLabel> filterLabel;
  Ref<TextInput> exportName;
  Ref<TextLabel> message;
  Ref<TextInput> storyTitle;
  Ref<TextInput> storyBody;
  Ref<SceneObject> storyScreen;

  void Open(std::string id);
  void PlayFrom(double seconds);
  // Plays from the moment under the last tap on the timeline's button.
  void PlayFromTimeline();
  void PlayForward();
  void PlayReversed();
  void SetSpeed(float speed);
  void StopPlayback();
  void ToggleStar(int index);
  void ToggleStarredOnly();
  void Export();
  void ExportZip();
  void Share();

  // What is open (for the driver and tests).
  std::string sessionId;
  bool starredOnly = false;
  float speed = 1.0f;
  bool reversed = false;
  double playingFrom = 0.0;
  bool overviewReady = false;

  ~HuntReview() override;

  const JournalContents& contents() const { return contents_; }
  const std::set<size_t>& starred() const { return starred_; }

  static void Describe(SchemaBuilder<HuntReview>& s);

 protected:
  void OnEachFrame() override;

 private:
  bool LoadWindow(int chunk);
  void ExportAs(bool zip);
  void FinishExport(const std::string& id, const std::string& name, bool zip,
                    const FileChoice& choice);
  void DropOverview();

  struct Overviews {
    TrackOverview mix, mic;
  };
  void BuildRows();
  void DrawTimeline();
  void ShowPlayState();
  void Say(const std::string& text);

  JournalContents contents_;
  std::set<size_t> starred_;
  std::vector<Ref<SceneObject>> rows_;
  std::vector<std::string> lanes_;
  std::shared_ptr<PixelBuffer> pixels_;
  TrackOverview mixOverview_;
  TrackOverview micOverview_;
  std::future<Overviews> pending_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool hasMic_ = false;
  std::vector<std::filesystem::path> chunks_;     // the "mix" track's chunk files
  std::map<int, std::vector<std::vector<float>>> decoded_;  // the chunks in the player's window
  double clipStart_ = 0.0;
  int clipFirstChunk_ = -1;
  int clipCentre_ = -1;  // the chunk the player's window is round
  FileChooser chooser_;
};

}  // namespace gh
