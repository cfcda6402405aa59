/*
 * Runs a clip's whole decoding on one worker thread: Run() opens it, loads the sound, sizes the
 * queue's slots and then stays in Decode() until the queue closes or opening fails. Decode() pulls
 * pictures with Decoding::Next(), and QueuePicture() gives them times from the Timeline and
 * converts them straight into queue slots. The queue's serial ties both threads together: a rewind
 * changes it, which wakes a waiting worker and makes Decode() seek back. The state is published
 * last, after the fields that other threads read.
 */
#include "platform/media/VideoDecoder.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaInput.h"
#include "platform/media/SoundTrack.h"

namespace gh {

struct VideoDecoder::Decoding {
  ffmpeg::FormatPtr format;
  ffmpeg::CodecPtr codec;
  ffmpeg::FramePtr frame{av_frame_alloc()};
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::ScalerPtr scaler;
  int stream = -1;
  AVRational timeBase{1, 1};
  int64_t startPts = 0;
  bool drained = false;  // the end of input was handed to the decoder

  enum class Step { Picture, End, Failed };

  // The next decoded picture into `frame`, the end of the clip, or a read failure (`error`).
  Step Next(std::string& error) {
    // Damaged pictures are skipped; a decoder that reports nothing but damage is a failure.
    constexpr int MAX_DAMAGED_IN_A_ROW = 1000;
    // Counts across packets within one call, so each picture returned starts the count afresh. The
    // 1000th error without a picture in between is reported as a failure.
    int damaged = 0;
    while (true) {
      int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == 0) return Step::Picture;
      if (rc == AVERROR_EOF) return Step::End;
      if (rc != AVERROR(EAGAIN)) {
        if (++damaged < MAX_DAMAGED_IN_A_ROW) continue;
        error = ffmpeg::ErrorText(rc);
        return Step::Failed;
      }
      // Reached only when the decoder asks for more input, so it has room for the packet sent
      // below.
      rc = av_read_frame(format.get(), packet.get());
      if (rc == AVERROR_EOF) {
        // The null packet starts draining: the next calls return the pictures still held back,
        // then AVERROR_EOF.
        avcodec_send_packet(codec.get(), nullptr);
        drained = true;
        continue;
      }
      if (rc < 0) {
        error = ffmpeg::ErrorText(rc);
        return Step::Failed;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
    }
  }

  // Seconds of the picture in `frame` from the clip's start; `fallback` when it has no time.
  double PictureTime(double fallback) const {
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return fallback;
    // Many clips do not start at timestamp 0. With a time base of 1/90000, a start of 90000 and a
    // timestamp of 93600, the result is 3600 / 90000 = 0.04 seconds.
    return static_cast<double>(pts - startPts) * av_q2d(timeBase);
  }

  bool Rewind() {
    const int64_t target = startPts;
    // The second call is a fallback for when the plain seek fails; it accepts any position up to
    // the start.
    if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format.get(), stream, INT64_MIN, target, target, 0) < 0) {
      return false;
    }
    // Without the flush, a decoder that has reached its end would keep answering AVERROR_EOF, and
    // pictures from before the seek could still come out.
    avcodec_flush_buffers(codec.get());
    drained = false;
    return true;
  }
};

// worker_ is declared last in the class, so every other member is ready before the thread starts
// to use it.
VideoDecoder::VideoDecoder(MediaLocation location, std::string label)
    : location_(std::move(location)),
      label_(std::move(label)),
      frames_(QUEUE_FRAMES),
      worker_([this] { Run(); }) {}

VideoDecoder::~VideoDecoder() {
  // The flag breaks off blocking reads, and Close() wakes a worker that waits for a free slot or a
  // rewind. Both must come before join(), which would otherwise wait on a worker that may not end.
  abort_.store(true, std::memory_order_relaxed);
  frames_.Close();
  worker_.join();
}

void VideoDecoder::WaitUntilOpened() {
  MutexLock lock(openedMutex_);
  while (state() == State::Opening) lock.Wait(opened_);
}

void VideoDecoder::Finish(State state) {
  {
    MutexLock lock(openedMutex_);
    // The release store pairs with the acquire load in state(): a thread that sees the new state
    // also sees info_, sound_ and error_ as written before it.
    state_.store(state, std::memory_order_release);
  }
  opened_.notify_all();
}

// Where the pictures of the play in progress fall in time.
struct VideoDecoder::Timeline {
  double loopOffset = 0.0;   // added to this round's picture times
  double lastTime = -1.0;    // of the last picture queued in this play
  double roundEnd = 0.0;     // where this round's pictures end, from the play's start
  bool roundHasPicture = false;
  bool loopStart = false;    // the next picture queued starts a round of a loop

  // A new play from the first picture (after a rewind).
  void StartPlay() {
    loopOffset = 0.0;
    lastTime = -1.0;
    roundHasPicture = false;
    loopStart = false;
  }
  // The next round of a loop: its times go on after this round's end.
  void StartRound() {
    // If the last picture of a round is due at 9.96 and lasts 0.04, roundEnd is 10.0 and the next
    // round's first picture is due at 10.0.
    loopOffset = roundEnd;
    roundHasPicture = false;
    loopStart = true;
  }
};

void VideoDecoder::Run() {
  Decoding d;
  if (Status opened = Open(d); !opened.ok()) return FailOpening(opened.message());
  // Done before any picture is queued, so that sound_ is final by the time the state becomes
  // Ready.
  LoadSound();
  // The cast makes the product a size_t, beyond the range of int. A 1920 x 1080 picture takes
  // 8294400 bytes before the slack.
  frames_.Allocate(static_cast<size_t>(info_.width) * info_.height * 4 + ffmpeg::CONVERTER_SLACK);
  Decode(d);
  // Still Opening here means that the queue was closed before a first picture; Failed releases
  // anyone in WaitUntilOpened().
  if (state() == State::Opening) FailOpening("opening " + label_ + " was broken off");
}

void VideoDecoder::FailOpening(std::string message) {
  error_ = std::move(message);
  Finish(State::Failed);
}

Status VideoDecoder::Open(Decoding& d) {
  if (!d.frame || !d.packet) return Error{"out of memory opening " + label_};
  auto format = MediaInput::Open(location_, abort_, label_);
  if (!format.ok()) return format.error();
  d.format = std::move(*format);
  d.stream = av_find_best_stream(d.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (d.stream < 0) return Error{label_ + " holds no picture"};
  AVStream* stream = d.format->streams[d.stream];
  // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into one
  // thread.
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                 MAX_THREADS);
  auto codec = MediaInput::OpenDecoder(*d.format, d.stream, threads, label_);
  if (!codec.ok()) return codec.error();
  d.codec = std::move(*codec);
  d.timeBase = stream->time_base;
  d.startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  info_.width = d.codec->width;
  info_.height = d.codec->height;
  if (info_.width <= 0 || info_.height <= 0) return Error{label_ + " has no picture size"};
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  // The length of a picture is the inverse of the rate: 30000/1001 gives about 0.0334 seconds.
  // Without a usable rate, 25 pictures a second are assumed.
  info_.frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25.0;
  return Ok();
}

void VideoDecoder::LoadSound() {
  auto sound = SoundTrack::Decode(location_, abort_, label_);
  if (sound.ok()) {
    sound_ = std::move(*sound);
  } else if (!abort_.load(std::memory_order_relaxed)) {
    Log::Warning(sound.message() + "; the video plays without sound");
  }
}

void VideoDecoder::Decode(Decoding& d) {
  Timeline timeline;
  uint64_t serial = frames_.serial();
  std::string failure;
  while (!frames_.closed()) {
    if (frames_.serial() != serial) {
      // Read again rather than counted up, so several rewinds in quick succession cost a single
      // seek.
      serial = frames_.serial();
      timeline.StartPlay();
      if (!d.Rewind()) QueueFailureAndWait(serial, "cannot go back to the start of " + label_);
      continue;
    }
    const Decoding::Step step = d.Next(failure);
    if (step == Decoding::Step::Picture) {
      const bool queued = QueuePicture(d, timeline, serial);
      av_frame_unref(d.frame.get());
      // With any other state, false means that a rewind or the close came in between, which the
      // top of the loop handles.
      if (!queued && state() == State::Failed) return;
      continue;
    }
    if (state() == State::Opening) {
      return FailOpening(step == Decoding::Step::End
                             ? label_ + " holds no picture it can decode"
                             : "cannot read " + label_ + ": " + failure);
    }
    // A round without a picture does not loop, since it would repeat forever without filling the
    // queue. If the seek fails, the play ends with an End marker instead.
    if (step == Decoding::Step::End && timeline.roundHasPicture &&
        loop_.load(std::memory_order_relaxed) && d.Rewind()) {
      timeline.StartRound();
      continue;
    }
    if (step == Decoding::Step::End) {
      QueueEndAndWait(serial, timeline.roundEnd);
    } else {
      QueueFailureAndWait(serial, "cannot read " + label_ + ": " + failure);
    }
  }
}

bool VideoDecoder::QueuePicture(Decoding& d, Timeline& timeline, uint64_t serial) {
  // A picture without a time follows the last one by one picture length. The offset is taken off
  // the fallback because it is added back: with an offset of 10.0 and a last time of 10.0, 0.04
  // goes in and 10.04 comes out. The outer max() keeps times from running backwards, so 0.48 after
  // 0.52 becomes 0.52.
  const double fallback = timeline.lastTime < 0 ? 0.0 : timeline.lastTime + info_.frameSeconds;
  const double time = std::max(timeline.loopOffset + d.PictureTime(fallback - timeline.loopOffset),
                               std::max(timeline.lastTime, 0.0));
  VideoFrame* slot = frames_.Acquire(serial);
  if (!slot) return false;
  uint8_t* planes[1] = {slot->rgba.data()};
  const int strides[1] = {info_.width * 4};
  // The old converter is released into the call, which reuses it or frees and replaces it. The
  // target size stays that of info_, so a picture whose size changes within the clip still fits
  // its slot.
  d.scaler.reset(sws_getCachedContext(d.scaler.release(), d.frame->width, d.frame->height,
                                      static_cast<AVPixelFormat>(d.frame->format), info_.width,
                                      info_.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr));
  if (!d.scaler) {
    const std::string message = "cannot convert the pictures of " + label_;
    if (state() == State::Opening) {
      FailOpening(message);
      return false;
    }
    slot->kind = VideoFrame::Kind::Failure;
    slot->message = message;
    frames_.Commit(serial);
    frames_.WaitForSerialChange(serial);
    return false;
  }
  sws_scale(d.scaler.get(), d.frame->data, d.frame->linesize, 0, d.frame->height, planes,
            strides);
  slot->kind = VideoFrame::Kind::Picture;
  slot->time = time;
  slot->loopStart = timeline.loopStart;
  // From here on the slot belongs to the consumer, so the lines below use the local time.
  frames_.Commit(serial);
  timeline.loopStart = false;
  timeline.lastTime = time;
  timeline.roundEnd = time + info_.frameSeconds;
  timeline.roundHasPicture = true;
  // Announced after Commit(), so that a woken thread finds the picture queued unless a rewind has
  // dropped it.
  if (state() == State::Opening) Finish(State::Ready);
  return true;
}

void VideoDecoder::QueueEndAndWait(uint64_t serial, double time) {
  if (VideoFrame* slot = frames_.Acquire(serial)) {
    slot->kind = VideoFrame::Kind::End;
    slot->time = time;
    frames_.Commit(serial);
  }
  // Without this wait, Decode() would ask the finished decoder again and queue a second marker.
  // After a rewind or the close it returns at once, also when Acquire() gave no slot.
  frames_.WaitForSerialChange(serial);
}

void VideoDecoder::QueueFailureAndWait(uint64_t serial, std::string message) {
  if (VideoFrame* slot = frames_.Acquire(serial)) {
    slot->kind = VideoFrame::Kind::Failure;
    slot->message = std::move(message);
    frames_.Commit(serial);
  }
  frames_.WaitForSerialChange(serial);
}

}  // namespace gh
