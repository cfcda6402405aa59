/*
 * Runs a clip as a small state machine stepped once a frame: opened, ready, playing, and back to
 * ready. Open() hands the location to a decoder, CheckOpened() notices when it is ready,
 * BeginPlay() fixes the start time, and ShowDuePicture() compares that time with the decoder's
 * queue and copies the due picture into the pixel buffer. Sound runs beside it on one mixer voice,
 * restarted when a loop begins. State changes only queue events through Raise(); listeners are
 * called from DeliverEvents(), after the step's own work on the queue is done.
 */
#include "platform/media/VideoPlayer.h"

#include <cstring>

#include "platform/audio/AudioService.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/core/SceneObject.h"
#include "platform/media/MediaLocation.h"
#include "platform/media/VideoDecoder.h"

namespace gh {

VideoPlayer::VideoPlayer() {
  // Room for every event one step can raise, so delivering them allocates nothing.
  pending_.reserve(16);
}

VideoPlayer::~VideoPlayer() {
  // A voice number of 0 or more implies that mixer_ is set, because SoundVoice() assigns both
  // together.
  decoder_.reset();
  if (voice_ >= 0) mixer_->ReleaseVoice(voice_);
}

void VideoPlayer::Describe(SchemaBuilder<VideoPlayer>& s) {
  s.Field("url", &VideoPlayer::url)
      .Field("autoPlay", &VideoPlayer::autoPlay)
      .Field("loop", &VideoPlayer::loop)
      .Field("events", &VideoPlayer::events)
      .Operation("Play", &VideoPlayer::Play)
      .Operation("Stop", &VideoPlayer::Stop)
      .Operation("SetLoop", &VideoPlayer::SetLoop);
}

void VideoPlayer::OnCreated() {
  if (!url.empty()) (void)Open(url, autoPlay);
}

// Also drops a Play() still waiting for the clip to open. Unlike Stop(), this raises no Stopped
// event.
void VideoPlayer::OnDisabled() {
  playRequested_ = false;
  if (playing_) EndPlay();
}

void VideoPlayer::OnDestroyed() {
  decoder_.reset();
  if (voice_ >= 0) {
    mixer_->ReleaseVoice(voice_);
    // Back to -1 so that the destructor does not release the same voice a second time.
    voice_ = -1;
  }
}

Status VideoPlayer::Open(std::string location, bool playByItself) {
  // Only the sound needs stopping here: EndPlay() would also rewind a decoder that is dropped two
  // lines below.
  if (playing_) StopSound();
  playing_ = false;
  decoder_.reset();
  ready_ = false;
  firstPictureShown_ = false;
  autoPlay = playByItself;
  playRequested_ = playByItself;
  url = std::move(location);
  auto parsed = MediaLocation::Parse(url);
  if (!parsed.ok()) {
    playRequested_ = false;
    // The error is queued as an event as well as returned, so listeners hear of it in the next
    // per-frame step.
    Fail(VideoError::BadLocation, parsed.message());
    return parsed.error();
  }
  decoder_ = std::make_unique<VideoDecoder>(std::move(*parsed), "video \"" + url + "\"");
  decoder_->SetLoop(loop);
  return Ok();
}

void VideoPlayer::Play() {
  // Without a decoder, after a failed Open() for instance, the call does nothing and leaves no
  // request behind.
  if (playing_ || !decoder_ || !IsActiveAndEnabled()) return;
  if (!ready_) {
    playRequested_ = true;
    return;
  }
  BeginPlay();
}

void VideoPlayer::Stop() {
  playRequested_ = false;
  if (!playing_) return;
  EndPlay();
  Raise(VideoEventKind::Stopped);
}

void VideoPlayer::SetLoop(bool looping) {
  loop = looping;
  if (decoder_) decoder_->SetLoop(looping);
}

double VideoPlayer::Time() const {
  // Runs on the frame clock: a play begun at clock time 12.0 reads 0.5 on the frame whose time is
  // 12.5.
  return playing_ ? Runtime::Get().clock().time() - playStart_ : 0.0;
}

void VideoPlayer::OnEachFrame() {
  // On the fixed step the player waits for its decoder, so every run shows the same pictures.
  const bool wait = Runtime::Get().clock().fixed();
  // Opening is checked first because it can begin a requested play, whose first picture may then
  // be shown in this same frame.
  CheckOpened(wait);
  if (playing_) ShowDuePicture(wait);
  DeliverEvents();
  // A listener that started a play gets its first picture in this same frame.
  if (playing_ && !firstPictureShown_) {
    ShowDuePicture(wait);
    DeliverEvents();
  }
}

void VideoPlayer::CheckOpened(bool wait) {
  if (!decoder_ || ready_) return;
  if (wait) decoder_->WaitUntilOpened();
  switch (decoder_->state()) {
    case VideoDecoder::State::Opening:
      return;
    case VideoDecoder::State::Failed:
      playRequested_ = false;
      // The error text is taken from the decoder, so Fail() has to run before the reset.
      Fail(VideoError::OpenFailed, decoder_->error());
      decoder_.reset();
      return;
    case VideoDecoder::State::Ready:
      break;
  }
  ready_ = true;
  const VideoDecoder::Info& info = decoder_->info();
  // The buffer is replaced only when the size differs, so holders of the shared pointer keep
  // seeing new pictures across clips of equal size.
  if (!picture_ || picture_->width() != info.width || picture_->height() != info.height) {
    picture_ = std::make_shared<PixelBuffer>(info.width, info.height);
  }
  Raise(VideoEventKind::ReadyToPlay);
  if (playRequested_) BeginPlay();
}

void VideoPlayer::BeginPlay() {
  playRequested_ = false;
  playing_ = true;
  firstPictureShown_ = false;
  playStart_ = Runtime::Get().clock().time();
  StartSound();
  Raise(VideoEventKind::Started);
}

void VideoPlayer::ShowDuePicture(bool wait) {
  VideoFrameQueue& queue = decoder_->frames();
  // A picture due within a microsecond counts as due: sums of frame steps carry rounding
  // (100 steps of 0.01 s add up to 0.99999...), and must not push a picture a frame later.
  constexpr double TOLERANCE = 1e-6;
  // With a start at 0, a picture due at 1.0 is shown when the summed clock reads 0.9999999, since
  // now becomes about 1.0000009.
  const double now = Time() + TOLERANCE;
  bool restartSound = false;
  while (true) {
    // Two entries tell whether the oldest picture is the one due now.
    if (wait) queue.WaitForEntries(2);
    const VideoFrame* front = queue.Peek(0);
    if (!front) break;
    if (front->kind == VideoFrame::Kind::End) {
      // The end entry carries a time too, so the last picture stays up until that time has passed.
      if (now >= front->time) Finish();
      break;
    }
    if (front->kind == VideoFrame::Kind::Failure) {
      // Copied before EndPlay(), because front points into the queue of the decoder that EndPlay()
      // rewinds.
      std::string message = front->message;
      EndPlay();
      Fail(VideoError::DecodeFailed, std::move(message));
      break;
    }
    if (front->time > now) break;
    // Remembered across skipped pictures: if the one that opens a new loop is dropped as late, the
    // sound still restarts.
    restartSound = restartSound || front->loopStart;
    const VideoFrame* next = queue.Peek(1);
    // With pictures at 0.00, 0.04 and 0.08 and now at 0.09, the first two are popped and the third
    // is copied. A failure entry does not cause a skip, so the good picture before it is shown
    // first.
    if (next && next->kind != VideoFrame::Kind::Failure && next->time <= now) {
      queue.Pop();  // a newer picture (or the end) is due too: skip this one
      continue;
    }
    std::memcpy(picture_->pixels(), front->rgba.data(), picture_->byteCount());
    picture_->MarkChanged();
    queue.Pop();
    if (!firstPictureShown_) {
      firstPictureShown_ = true;
      Raise(VideoEventKind::FirstFrameReady);
    }
    break;
  }
  // Finish() or a failure may have ended the play inside the loop, in which case the sound must
  // stay off.
  if (restartSound && playing_) StartSound();
}

void VideoPlayer::Finish() {
  EndPlay();
  Raise(VideoEventKind::FinishedPlaying);
}

void VideoPlayer::EndPlay() {
  playing_ = false;
  StopSound();
  // Rewinding at the end of a play, not at the next Play(), lets the decoder start again from the
  // first picture beforehand.
  if (decoder_) decoder_->Rewind();
}

void VideoPlayer::Raise(VideoEventKind kind, VideoError error) {
  pending_.push_back({kind, error});
}

void VideoPlayer::Fail(VideoError error, std::string message) {
  Log::Error(message);
  lastError_ = std::move(message);
  Raise(VideoEventKind::Error, error);
}

void VideoPlayer::DeliverEvents() {
  // Listeners may raise more (a Play() from ReadyToPlay); they are delivered in this loop.
  for (size_t i = 0; i < pending_.size(); ++i) {
    // Copied out because a listener may raise another event, and the push can move the vector's
    // storage.
    const Pending event = pending_[i];
    events.Raise(this, event.kind, event.error);
  }
  pending_.clear();
}

int VideoPlayer::SoundVoice() {
  // Once the mixer has refused a voice, voiceMissing_ prevents further attempts and repeated
  // warnings for this player.
  if (voice_ < 0 && !voiceMissing_) {
    mixer_ = Runtime::Get().services().Get<AudioService>().sharedMixer();
    voice_ = mixer_->AcquireVoice();
    voiceMissing_ = voice_ < 0;
    if (voiceMissing_) Log::Warning("no free sound voice: videos of " + object()->Path() +
                                    " play silently");
  }
  return voice_;
}

void VideoPlayer::StartSound() {
  if (!decoder_ || !decoder_->sound()) return;
  // Must come before any use of mixer_, which is null until the first voice is requested.
  const int voice = SoundVoice();
  if (voice < 0) return;
  Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
  mixer_->SetClip(voice, decoder_->sound());
  mixer_->Play(voice);
}

void VideoPlayer::StopSound() {
  // Tests voice_ directly, so stopping a silent clip does not acquire a voice.
  if (voice_ < 0) return;
  Runtime::Get().services().Get<AudioService>().SyncToFrameClock();
  mixer_->Stop(voice_);
}

}  // namespace gh
