/*
 * Turns interleaved float samples into an Ogg Opus or FLAC file through FFmpeg's codec and
 * container layers. Write() collects samples in a buffer of one codec frame; each full buffer goes
 * through EncodeFrame() to the codec, and Drain() moves the finished packets into the file.
 * Close() encodes the remainder, flushes the codec and writes the trailer. An FFmpeg error ends in
 * Fail(), which logs it, drops the open file's state and returns a code, so a new Open() is needed
 * before writing again.
 */
#include "platform/record/ChunkEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/audio/FfmpegSupport.h"
#include "platform/core/Log.h"

namespace gh {

const char* SoundFormatName(SoundFormat format) {
  return format == SoundFormat::Opus ? "opus" : "flac";
}

std::optional<SoundFormat> SoundFormatFromName(std::string_view name) {
  if (name == "opus") return SoundFormat::Opus;
  if (name == "flac") return SoundFormat::Flac;
  return std::nullopt;
}

// A non-null format is what marks a file as open. The frame and packet are allocated once and
// reused from file to file.
struct ChunkEncoder::State {
  std::filesystem::path file;
  AVFormatContext* format = nullptr;  // owned; freed by Reset()
  ffmpeg::CodecPtr codec;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet;
  AVStream* stream = nullptr;
  int frameSize = 0;
  int64_t pts = 0;
  std::vector<float> pending;  // interleaved samples not yet making a whole frame
  size_t pendingFrames = 0;

  void Reset() {
    if (format) {
      // The file handle is closed first because its pointer lives inside the context freed next.
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
    codec.reset();
    stream = nullptr;
    pts = 0;
    pendingFrames = 0;
  }
  // Destroying an encoder without Close() releases the file but writes no trailer, and samples
  // still pending are lost.
  ~State() { Reset(); }
};

ChunkEncoder::ChunkEncoder(SoundFormat format, int channels, int sampleRate)
    : format_(format), channels_(channels), rate_(sampleRate), state_(std::make_unique<State>()) {
  state_->frame.reset(av_frame_alloc());
  state_->packet.reset(av_packet_alloc());
}

ChunkEncoder::~ChunkEncoder() = default;

bool ChunkEncoder::isOpen() const { return state_->format != nullptr; }

uint64_t ChunkEncoder::bytes() const {
  if (!state_->format || !state_->format->pb) return 0;
  // The write position serves as the size; samples still pending or held by the codec are not
  // counted.
  const int64_t at = avio_tell(state_->format->pb);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

RecordStatus ChunkEncoder::Fail(int averror, const char* what) {
  Log::Error(std::string("Sound encoder: ") + what + " " + state_->file.string() + ": " +
             ffmpeg::ErrorText(averror));
  state_->Reset();
  // On POSIX systems FFmpeg's system errors are negated errno values, so -ENOSPC turns back into
  // ENOSPC before it is classified.
  const int error = averror < 0 ? -averror : averror;
  const RecordErrorCode code = CodeForWriteErrno(error);
  if (code == RecordErrorCode::DiskFull) return RecordFailure{code, "The disk is full"};
  return RecordFailure{code, "The sound could not be written"};
}

RecordStatus ChunkEncoder::Open(const std::filesystem::path& file) {
  State& s = *state_;
  s.Reset();
  s.file = file;
  const bool opus = format_ == SoundFormat::Opus;
  if (avformat_alloc_output_context2(&s.format, nullptr, opus ? "ogg" : "flac", file.c_str()) < 0 ||
      !s.format) {
    s.format = nullptr;
    Log::Error("Sound encoder: no container for " + file.string());
    return RecordFailure{RecordErrorCode::Unavailable, "Sound recording is not available"};
  }
  // Looked up by name because FFmpeg also has an Opus encoder of its own, and the sample format
  // chosen below is the interleaved float that libopus takes.
  const AVCodec* codec = opus ? avcodec_find_encoder_by_name("libopus")
                              : avcodec_find_encoder(AV_CODEC_ID_FLAC);
  if (!codec) {
    s.Reset();
    Log::Error(std::string("Sound encoder: no ") + SoundFormatName(format_) + " encoder");
    return RecordFailure{RecordErrorCode::Unavailable, "Sound recording is not available"};
  }
  s.codec.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = s.codec.get();
  c->sample_rate = rate_;
  av_channel_layout_default(&c->ch_layout, channels_);
  // Both formats are interleaved, so EncodeFrame() can put all channels into data[0].
  c->sample_fmt = opus ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
  c->time_base = AVRational{1, rate_};
  // The rate grows with the channels: stereo gets 96000 bits per second.
  if (opus) c->bit_rate = 48000 * channels_;
  // Some containers want the codec's setup data in their header instead of in the packets; the
  // flag takes effect only if set before avcodec_open2().
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int e = avcodec_open2(c, codec, nullptr); e < 0) return Fail(e, "cannot open the codec for");
  s.stream = avformat_new_stream(s.format, nullptr);
  if (!s.stream) return Fail(AVERROR(ENOMEM), "cannot add a stream to");
  s.stream->time_base = c->time_base;
  if (int e = avcodec_parameters_from_context(s.stream->codecpar, c); e < 0) {
    return Fail(e, "cannot describe the stream of");
  }
  if (int e = avio_open(&s.format->pb, file.c_str(), AVIO_FLAG_WRITE); e < 0) {
    return Fail(e, "cannot create");
  }
  if (int e = avformat_write_header(s.format, nullptr); e < 0) return Fail(e, "cannot start");
  // Output is buffered, so a full disk may show only once the bytes are pushed out. Flushing and
  // then reading pb->error reports it here instead of at a later write.
  avio_flush(s.format->pb);
  if (s.format->pb->error < 0) return Fail(s.format->pb->error, "cannot start");
  // The codec fills in frame_size when it is opened; 0 means it accepts any length, and 1024 is
  // then used.
  s.frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  s.pending.assign(static_cast<size_t>(s.frameSize) * channels_, 0.0f);
  s.pendingFrames = 0;

  AVFrame* f = s.frame.get();
  av_frame_unref(f);
  f->format = c->sample_fmt;
  f->nb_samples = s.frameSize;
  f->sample_rate = rate_;
  av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  if (int e = av_frame_get_buffer(f, 0); e < 0) return Fail(e, "cannot make a frame for");
  return std::nullopt;
}

// The span must hold whole frames, its size a multiple of channels_, because the fill level is
// counted in frames per channel.
RecordStatus ChunkEncoder::Write(std::span<const float> interleaved) {
  State& s = *state_;
  if (!s.format) return RecordFailure{RecordErrorCode::Internal, "The sound could not be written"};
  size_t at = 0;
  const size_t frameSamples = static_cast<size_t>(s.frameSize) * channels_;
  while (at < interleaved.size()) {
    // With 960-frame stereo buffers and 900 frames pending, want is 1920 - 1800 = 120 samples. An
    // input of 400 samples thus completes one frame with 120 and leaves 280, or 140 frames,
    // pending.
    const size_t want = frameSamples - s.pendingFrames * channels_;
    const size_t n = std::min(want, interleaved.size() - at);
    std::copy_n(interleaved.data() + at, n, s.pending.data() + s.pendingFrames * channels_);
    s.pendingFrames += n / channels_;
    at += n;
    if (s.pendingFrames == static_cast<size_t>(s.frameSize)) {
      if (RecordStatus st = EncodeFrame(s.frameSize)) return st;
    }
  }
  return std::nullopt;
}

RecordStatus ChunkEncoder::EncodeFrame(int frames) {
  State& s = *state_;
  AVFrame* f = s.frame.get();
  // The codec may still hold a reference to the previous frame's data; this gives the frame its
  // own buffer in that case, so earlier sound is not overwritten.
  if (int e = av_frame_make_writable(f); e < 0) return Fail(e, "cannot reuse a frame for");
  f->nb_samples = frames;
  const size_t samples = static_cast<size_t>(frames) * channels_;
  if (format_ == SoundFormat::Opus) {
    std::copy_n(s.pending.data(), samples, reinterpret_cast<float*>(f->data[0]));
  } else {
    int16_t* out = reinterpret_cast<int16_t*>(f->data[0]);
    for (size_t i = 0; i < samples; ++i) {
      // Clamped first, since a value beyond full scale would not fit 16 bits: 1.5 becomes 32767,
      // and -1.0 becomes -32767.
      const float v = std::clamp(s.pending[i], -1.0f, 1.0f);
      out[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
    }
  }
  // Timestamps count frames in units of 1/rate_, so with 960-frame buffers they run 0, 960, 1920.
  f->pts = s.pts;
  s.pts += frames;
  s.pendingFrames = 0;
  if (int e = avcodec_send_frame(s.codec.get(), f); e < 0) return Fail(e, "cannot encode");
  return Drain(false);
}

RecordStatus ChunkEncoder::Drain(bool flush) {
  State& s = *state_;
  if (flush) {
    // A null frame tells the codec that no more input follows, so it gives up the packets it held
    // back.
    if (int e = avcodec_send_frame(s.codec.get(), nullptr); e < 0) return Fail(e, "cannot end");
  }
  AVPacket* p = s.packet.get();
  for (;;) {
    const int e = avcodec_receive_packet(s.codec.get(), p);
    // EAGAIN means the codec needs more input, and EOF that a flush is complete; both are normal
    // ends of this loop.
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) break;
    if (e < 0) return Fail(e, "cannot encode");
    // Writing the header may have changed the stream's time base, so timestamps are converted from
    // the codec's units.
    av_packet_rescale_ts(p, s.codec->time_base, s.stream->time_base);
    p->stream_index = s.stream->index;
    const int w = av_write_frame(s.format, p);
    // av_write_frame() leaves the packet with the caller, so it is released here on success and
    // failure alike.
    av_packet_unref(p);
    if (w < 0) return Fail(w, "cannot write");
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) return Fail(s.format->pb->error, "cannot write");
  }
  return std::nullopt;
}

RecordStatus ChunkEncoder::Close() {
  State& s = *state_;
  if (!s.format) return std::nullopt;
  if (s.pendingFrames > 0) {
    const bool small = s.codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    // If 300 of 960 frames are pending, a codec that takes a short last frame gets 300 and the
    // fill below is empty; otherwise 660 frames of silence are added.
    const size_t frames = small ? s.pendingFrames : static_cast<size_t>(s.frameSize);
    std::fill(s.pending.begin() + s.pendingFrames * channels_,
              s.pending.begin() + frames * channels_, 0.0f);
    if (RecordStatus st = EncodeFrame(static_cast<int>(frames))) return st;
  }
  // The codec's delayed packets must be in the file before the trailer is written.
  if (RecordStatus st = Drain(true)) return st;
  if (int e = av_write_trailer(s.format); e < 0) return Fail(e, "cannot finish");
  avio_flush(s.format->pb);
  if (s.format->pb->error < 0) return Fail(s.format->pb->error, "cannot finish");
  s.Reset();
  return std::nullopt;
}

}  // namespace gh
