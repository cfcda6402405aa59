// VideoPlayer: a component that plays one clip at a time: pictures onto its picture buffer
// (shown by a VideoSurface), sound through the mixer.
//
// Configured fields: url (opened when the player is created, if not empty), autoPlay (the clip
// plays by itself as soon as it is ready), loop, and the `events` wiring.
//
//   - Open(url, autoPlay) closes the current clip and opens another, without starting it unless
//     autoPlay is set. The url is an absolute path or a URL (see MediaLocation). Opening happens
//     on a worker thread; ReadyToPlay follows, once per Open, when the first picture can be shown.
//     A location refused at once fails the call (and raises Error too); a clip that cannot be
//     opened raises Error with its message (lastError()); either way nothing else is affected.
//   - Play() starts a play from the clip's start; Play() on a playing clip goes on; Play() before
//     ReadyToPlay starts the play as soon as the clip is ready. Started is raised for each play,
//     FirstFrameReady when its first picture is on the buffer, FinishedPlaying once when a play
//     without loop reaches the end (the player then stops, and the next Play() starts over).
//   - Stop() ends a play (Stopped) and goes back to the start. Disabling the player stops it.
//   - Playback follows the runtime's frame time: the picture shown at a frame is the newest one
//     due at that frame's time, counted from the frame at which the play started. On the fixed
//     step of headless runs and tests the player waits for the decoder where it must, so a run
//     shows the same pictures and raises the same events at the same frames every time; in real
//     time it never waits, and late pictures are skipped.
//   - Events are raised on the main thread from the player's per-frame step, in the order they
//     happened, with the player, the event kind and an error code (VideoError::None but for
//     Error). Events that listeners cause while being called are delivered in the same step.
//
// Main thread only; decoding runs on the clip's own worker thread (see VideoDecoder).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/Result.h"
#include "platform/core/Schema.h"
#include "platform/media/VideoEvent.h"
#include "platform/ui/PixelBuffer.h"

namespace gh {

class Mixer;
class VideoDecoder;

class VideoPlayer : public Behaviour {
 public:
  using Events = Event<VideoPlayer*, VideoEventKind, VideoError>;

  std::string url;
  bool autoPlay = false;
  bool loop = false;
  Events events;

  VideoPlayer();
  ~VideoPlayer() override;

  static void Describe(SchemaBuilder<VideoPlayer>& s);

  Status Open(std::string location, bool playByItself);
  void Play();
  void Stop();
  void SetLoop(bool looping);

  bool IsPlaying() const { return playing_; }
  bool playsByItself() const { return autoPlay; }
  bool IsReady() const { return ready_; }
  // The message of the last Error event ("" before any).
  const std::string& lastError() const { return lastError_; }
  // Seconds into the current play (0 when not playing).
  double Time() const;

  // The picture of the clip, RGBA at the clip's size: nullptr until a clip is ready; the same
  // buffer for clips of the same size, a new one when the size changes.
  const std::shared_ptr<PixelBuffer>& picture() const { return picture_; }

 protected:
  void OnCreated() override;
  void OnDisabled() override;
  void OnDestroyed() override;
  void OnEachFrame() override;

 private:
  struct Pending {
    VideoEventKind kind;
    VideoError error;
  };

  void Raise(VideoEventKind kind, VideoError error = VideoError::None);
  void Fail(VideoError error, std::string message);
  void CheckOpened(bool wait);
  void BeginPlay();
  void ShowDuePicture(bool wait);
  void Finish();
  void EndPlay();
  void DeliverEvents();
  // Sound: the voice carrying the clip's sound track (acquired on first use).
  int SoundVoice();
  void StartSound();
  void StopSound();

  std::unique_ptr<VideoDecoder> decoder_;
  std::shared_ptr<PixelBuffer> picture_;
  bool ready_ = false;
  bool playRequested_ = false;
  bool playing_ = false;
  bool firstPictureShown_ = false;
  double playStart_ = 0.0;
  std::string lastError_;
  std::vector<Pending> pending_;
  bool delivering_ = false;
  std::shared_ptr<Mixer> mixer_;
  int voice_ = -1;
  bool voiceMissing_ = false;  // the mixer had no voice left (said once)
};

}  // namespace gh
