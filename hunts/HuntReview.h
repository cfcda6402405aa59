// HuntReview: one recorded session, opened for review.
//
// Open(id) reads the session: `title` shows its name, `info` its place, date, length, state and
// event count; `timeline` (a raw image) shows one lane per tool with a mark per event at its
// time (starred marks in gold); `content` gets one row per event (at most MAX_ROWS, all of them
// or the starred ones only) from `markTemplate`: its "Time" and "What" labels, the row's button
// plays the recording from that moment, its "Star" button (label "Label": ☆ or ★) stars or
// unstars it (kept in the session's folder).
//
// Playback plays the "mix" track through `player` around the moment chosen (the chunk holding
// it and its neighbours), forward or reversed (negative pitch) at 0.5x, 1x or 2x; `playState`
// tells what plays. A session without sound says so in `message`.
//
// Export() exports the session into the folder named in `exportName` (see SessionExport), and
// Share() fills the story form (`storyTitle`, `storyBody`) with the session's summary and shows
// `storyScreen`, where the user posts it as any story. Results and refusals show in `message`.
// Main thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/core/Schema.h"
#include "platform/record/JournalReader.h"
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
  void PlayForward();
  void PlayReversed();
  void SetSpeed(float speed);
  void StopPlayback();
  void ToggleStar(int index);
  void ToggleStarredOnly();
  void Export();
  void Share();

  // What is open (for the driver and tests).
  std::string sessionId;
  bool starredOnly = false;
  float speed = 1.0f;
  bool reversed = false;
  double playingFrom = 0.0;

  const JournalContents& contents() const { return contents_; }
  const std::set<size_t>& starred() const { return starred_; }

  static void Describe(SchemaBuilder<HuntReview>& s);

 private:
  void BuildRows();
  void DrawTimeline();
  void ShowPlayState();
  void Say(const std::string& text);

  JournalContents contents_;
  std::set<size_t> starred_;
  std::vector<Ref<SceneObject>> rows_;
  std::vector<std::string> lanes_;
  std::shared_ptr<PixelBuffer> pixels_;
  double clipStart_ = 0.0;
  int clipFirstChunk_ = -1;
  int clipChunks_ = 0;
};

}  // namespace gh
