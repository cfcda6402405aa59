/*
 * A worker thread opens the source, decodes it, converts each picture to RGBA in a buffer of its
 * own and swaps that buffer into ready_. TakeNewest() swaps it out again, so buffers circulate
 * between worker and caller and the lock is held for the exchange, not for decoding. Setting
 * abort_ ends the worker wherever it is: in a blocking FFmpeg call, between packets or in a paced
 * wait.
 */
#include "platform/media/CameraCapture.h"

#include <chrono>

#include "platform/core/Log.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaInput.h"

namespace gh {

// worker_ is declared last in the class, so the other members exist before Run() starts using
// them.
CameraCapture::CameraCapture(CameraSource source)
    : source_(std::move(source)), worker_([this] { Run(); }) {}

CameraCapture::~CameraCapture() {
  {
    MutexLock lock(mutex_);
    abort_.store(true, std::memory_order_relaxed);
  }
  closed_.notify_all();
  worker_.join();
}

bool CameraCapture::TakeNewest(std::vector<uint8_t>& pixels, int& width, int& height) {
  MutexLock lock(mutex_);
  if (!fresh_) return false;
  fresh_ = false;
  // The buffer is longer than the picture by CONVERTER_SLACK bytes, so callers must go by width
  // and height, not by its size.
  pixels.swap(ready_);
  width = readyWidth_;
  height = readyHeight_;
  return true;
}

bool CameraCapture::SleepUntil(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  // Loops because a condition variable can wake without cause. A deadline already past ends the
  // wait at once, so a late picture is not held back further.
  while (!abort_.load(std::memory_order_relaxed)) {
    if (!lock.WaitUntil(closed_, deadline)) break;
  }
  return !abort_.load(std::memory_order_relaxed);
}

void CameraCapture::Run() {
  const std::string label = "camera \"" + source_.Describe() + "\"";
  Result<ffmpeg::FormatPtr> opened = Error{};
  switch (source_.kind) {
    case CameraSource::Kind::Device:
      opened = MediaInput::OpenDevice("video4linux2", source_.device, abort_, label);
      break;
    case CameraSource::Kind::Generated:
      opened = MediaInput::OpenDevice("lavfi", source_.graph, abort_, label);
      break;
    case CameraSource::Kind::File:
      opened = MediaInput::Open(source_.file, abort_, label);
      break;
  }
  if (!opened.ok()) {
    // Closing the capture also makes a pending open fail; that is no missing camera and is not
    // logged.
    if (!abort_.load()) Log::Warning("no camera found: " + opened.message());
    return;
  }
  AVFormatContext& format = **opened;
  const int stream = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) {
    Log::Warning("no camera found: " + label + " delivers no picture");
    return;
  }
  auto codec = MediaInput::OpenDecoder(format, stream, 1, label);
  if (!codec.ok()) {
    Log::Warning("no camera found: " + codec.message());
    return;
  }
  AVCodecContext& decoder = **codec;
  // A capture device delivers in its own time; the other kinds would run as fast as they can be
  // decoded.
  const bool paced = source_.kind != CameraSource::Kind::Device;
  AVRational rate = format.streams[stream]->avg_frame_rate;
  // Falls back to the stream's other rate, then to 30 pictures a second. A rate of 25/1 gives 0.04
  // seconds.
  if (rate.num <= 0 || rate.den <= 0) rate = format.streams[stream]->r_frame_rate;
  const double frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30;

  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc());
  ffmpeg::ScalerPtr scaler;
  std::vector<uint8_t> back;
  const auto start = std::chrono::steady_clock::now();
  uint64_t shown = 0;
  while (!abort_.load(std::memory_order_relaxed)) {
    int rc = av_read_frame(&format, packet.get());
    if (rc == AVERROR_EOF && source_.kind == CameraSource::Kind::File) {
      if (av_seek_frame(&format, stream, 0, AVSEEK_FLAG_BACKWARD) >= 0) {
        // The decoder must drop what it holds from before the jump back. The picture count and
        // start time run on, so the pacing carries over into the next round.
        avcodec_flush_buffers(&decoder);
        continue;
      }
    }
    if (rc < 0) {
      if (!abort_.load()) Log::Warning(label + " stopped delivering: " + ffmpeg::ErrorText(rc));
      return;
    }
    if (packet->stream_index == stream) avcodec_send_packet(&decoder, packet.get());
    av_packet_unref(packet.get());
    // One packet may yield no picture, or several.
    while (avcodec_receive_frame(&decoder, frame.get()) == 0) {
      const int w = frame->width, h = frame->height;
      // The call takes over the old converter, reusing it or freeing it, so ownership is released
      // first. This also copes with a size or format that changes midway.
      scaler.reset(sws_getCachedContext(scaler.release(), w, h,
                                        static_cast<AVPixelFormat>(frame->format), w, h,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!scaler) {
        Log::Warning(label + ": cannot convert its pictures");
        return;
      }
      // Sized anew for each picture because the swap below brings back a buffer of unknown size.
      // 640 x 480 needs 1,228,800 bytes plus the slack.
      back.resize(static_cast<size_t>(w) * h * 4 + ffmpeg::CONVERTER_SLACK);
      uint8_t* planes[1] = {back.data()};
      const int strides[1] = {w * 4};
      sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, planes, strides);
      av_frame_unref(frame.get());
      if (paced) {
        // Counted from the start rather than from the previous picture, so small delays do not add
        // up: at 0.04 seconds, picture 50 is due 2 seconds in.
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(shown * frameSeconds));
        if (!SleepUntil(due)) return;
      }
      ++shown;
      MutexLock lock(mutex_);
      back.swap(ready_);
      readyWidth_ = w;
      readyHeight_ = h;
      fresh_ = true;
    }
  }
}

}  // namespace gh
