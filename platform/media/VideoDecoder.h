// VideoDecoder: one opened clip, decoded on a worker thread of its own into a VideoFrameQueue
// of RGBA pictures at the clip's size. Internal to platform/media; VideoPlayer is its user.
//
// The constructor starts the worker, which opens the clip, decodes its whole sound track (see
// SoundTrack), then decodes pictures ahead of the player into the queue (a few at most; it waits
// for room). state() leaves Opening once: Ready when the first picture is queued, or Failed
// with error(). info(), sound() and error() may be read once state() has left Opening.
//
// At the clip's end the worker starts over from the first picture when looping is on
// (SetLoop(), read at each end), with times going on growing; otherwise it queues an End marker
// and waits. A read failure during a play queues a Failure marker; damaged pictures are skipped.
// Rewind() (main thread) drops what is queued and makes the worker start over from the first
// picture. The destructor breaks off blocking I/O and joins the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/AudioClip.h"
#include "platform/core/Result.h"
#include "platform/core/ThreadSafety.h"
#include "platform/media/MediaLocation.h"
#include "platform/media/VideoFrameQueue.h"

namespace gh {

class VideoDecoder {
 public:
  enum class State { Opening, Ready, Failed };
  struct Info {
    int width = 0;
    int height = 0;
    double frameSeconds = 0.0;  // nominal length of one picture
  };
  static constexpr size_t QUEUE_FRAMES = 4;
  // At most this many decoding threads per clip (several players may decode at once).
  static constexpr int MAX_THREADS = 4;

  // `label` names the clip in messages.
  VideoDecoder(MediaLocation location, std::string label);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  State state() const { return state_.load(std::memory_order_acquire); }
  // Blocks until state() has left Opening.
  void WaitUntilOpened() GH_EXCLUDES(openedMutex_);
  const Info& info() const { return info_; }
  const ClipHandle& sound() const { return sound_; }
  const std::string& error() const { return error_; }

  VideoFrameQueue& frames() { return frames_; }
  void Rewind() { frames_.Clear(); }
  void SetLoop(bool loop) { loop_.store(loop, std::memory_order_relaxed); }

 private:
  struct Decoding;  // the worker's FFmpeg state
  struct Timeline;  // the times of the play in progress
  // The worker: opens the clip, decodes its sound, then its pictures until the queue closes.
  void Run();
  // Opens the clip and its picture decoder and fills info_; fails with the message to show.
  Status Open(Decoding& d);
  // Decodes the whole sound track into sound_; a clip without one plays silent (logged).
  void LoadSound();
  // Queues pictures and markers, following rewinds, until the queue closes or opening fails.
  void Decode(Decoding& d);
  // Converts the decoded picture into a slot and queues it. False when nothing was queued: the
  // serial moved on, or the picture could not be converted (opening fails, or a Failure marker
  // is queued and the worker waits for a rewind).
  bool QueuePicture(Decoding& d, Timeline& timeline, uint64_t serial);
  // Queue a marker that nothing follows in this play, then wait for a rewind or the close.
  void QueueEndAndWait(uint64_t serial, double time);
  void QueueFailureAndWait(uint64_t serial, std::string message);
  void FailOpening(std::string message);
  void Finish(State state) GH_EXCLUDES(openedMutex_);

  const MediaLocation location_;
  const std::string label_;
  VideoFrameQueue frames_;
  // Left Opening under openedMutex_, so that a waiter never misses it.
  std::atomic<State> state_{State::Opening};
  std::atomic<bool> abort_{false};
  std::atomic<bool> loop_{false};
  Mutex openedMutex_;
  std::condition_variable opened_;
  Info info_;
  ClipHandle sound_;
  std::string error_;
  std::thread worker_;
};

}  // namespace gh
