/*
 * Encodes synthetic pictures and an optional tone with FFmpeg's libraries and muxes them into a
 * clip file. WriteClip adds the tracks, writes the header, encodes all pictures, then all sound,
 * and finishes with the trailer. After each frame it sends, Drain moves the finished packets from
 * the encoder to the file. Failures return as a Status, and the unique_ptr deleters release the
 * FFmpeg objects on every path.
 */
#include "tests/media/TestClip.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace gh::test {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct OutputCloser {
  void operator()(AVFormatContext* f) const {
    // Freeing the context does not close its file, so that comes first. The pointer is still null
    // when setup failed before avio_open.
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

struct Track {
  std::unique_ptr<AVCodecContext, CodecFreer> codec;
  AVStream* stream = nullptr;
};

Status Drain(AVFormatContext* out, Track& t, AVPacket* packet) {
  while (true) {
    int rc = avcodec_receive_packet(t.codec.get(), packet);
    // EAGAIN means that the encoder wants another frame, and EOF that a flushed encoder is empty.
    // Both are the normal end of a drain.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Ok();
    if (rc < 0) return Error{"encoding failed: " + AvError(rc)};
    // The muxer may choose its own time unit when the header is written. Picture 3 at 1/10 s
    // becomes 300 in a stream that counts milliseconds.
    av_packet_rescale_ts(packet, t.codec->time_base, t.stream->time_base);
    packet->stream_index = t.stream->index;
    // This call takes over the packet's data and leaves the packet blank, so the same one can be
    // reused on the next round.
    rc = av_interleaved_write_frame(out, packet);
    if (rc < 0) return Error{"writing failed: " + AvError(rc)};
  }
}

Result<Track> AddTrack(AVFormatContext* out, const std::string& name,
                       const std::function<void(AVCodecContext&)>& configure) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (!codec) return Error{"no encoder " + name};
  Track t;
  t.codec.reset(avcodec_alloc_context3(codec));
  // The settings must be in place before avcodec_open2, which fixes them.
  configure(*t.codec);
  // Containers such as MP4 keep the codec headers once in the file header instead of in the
  // stream, and the encoder must know this before it is opened.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) t.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(t.codec.get(), codec, nullptr);
  if (rc < 0) return Error{"cannot open encoder " + name + ": " + AvError(rc)};
  t.stream = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(t.stream->codecpar, t.codec.get());
  t.stream->time_base = t.codec->time_base;
  return t;
}

}  // namespace

// Gives 20, 87, 154, 21, 88 for pictures 0 to 4. Neighbours differ by 67 or 133 levels, but
// pictures three apart can differ by just 1. The range is 20 to 219.
int Shade(int i) { return 20 + (i * 67) % 200; }

Status WriteClip(const std::filesystem::path& path, const ClipSpec& spec) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not wanted
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str());
  if (rc < 0 || !raw) return Error{"no container for " + path.string()};
  std::unique_ptr<AVFormatContext, OutputCloser> out(raw);

  auto video = AddTrack(out.get(), spec.videoCodec, [&](AVCodecContext& c) {
    c.width = spec.width;
    c.height = spec.height;
    // With a time unit of one picture, the picture number i serves directly as its timestamp.
    c.time_base = AVRational{1, spec.fps};
    c.framerate = AVRational{spec.fps, 1};
    c.pix_fmt = spec.videoCodec == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c.gop_size = 12;
    // Without B-frames, packets leave the encoder in display order.
    c.max_b_frames = 0;
    c.bit_rate = spec.detail ? 4'000'000 : 400'000;
    if (spec.videoCodec == "libx264") av_opt_set(c.priv_data, "preset", "veryfast", 0);
  });
  if (!video.ok()) return video.error();
  std::optional<Track> sound;
  if (!spec.soundCodec.empty()) {
    auto s = AddTrack(out.get(), spec.soundCodec, [&](AVCodecContext& c) {
      c.sample_rate = 48000;
      c.sample_fmt = spec.soundCodec == "aac" ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&c.ch_layout, 1);
      c.time_base = AVRational{1, 48000};
      c.bit_rate = 96000;
    });
    if (!s.ok()) return s.error();
    sound = std::move(*s);
  }
  // Both tracks are added before this point because the header written next must describe every
  // stream.
  if ((rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    return Error{"cannot create " + path.string() + ": " + AvError(rc)};
  }
  if ((rc = avformat_write_header(out.get(), nullptr)) < 0) {
    return Error{"cannot write " + path.string() + ": " + AvError(rc)};
  }
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  AVCodecContext& vc = *video->codec;
  for (int i = 0; i < spec.frames; ++i) {
    // Drops the previous picture's buffer and resets the frame, so format and size are set again.
    // A new buffer each round leaves alone data the encoder may still hold.
    av_frame_unref(frame.get());
    frame->format = vc.pix_fmt;
    frame->width = vc.width;
    frame->height = vc.height;
    av_frame_get_buffer(frame.get(), 0);
    for (int y = 0; y < vc.height; ++y) {
      // Rows may be padded, so they are stepped by linesize and not by width.
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < vc.width; ++x) {
        int v = Shade(i);
        // The pattern moves with i. Adding 256 before the last remainder keeps the sum positive:
        // for i = 0, x = 5, y = 3 it is 20 + 6 - 32 + 256 = 250.
        if (spec.detail) v = (v + ((x + 3 * i) ^ (y - 2 * i)) % 64 - 32 + 256) % 256;
        row[x] = static_cast<uint8_t>(v);
      }
    }
    // The two colour planes have half the width and height, and 128 means no colour, which leaves
    // a pure grey.
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < vc.height / 2; ++y) {
        std::fill_n(frame->data[p] + y * frame->linesize[p], vc.width / 2, uint8_t{128});
      }
    }
    frame->pts = i;
    if ((rc = avcodec_send_frame(&vc, frame.get())) < 0) return Error{"encoding: " + AvError(rc)};
    if (Status s = Drain(out.get(), *video, packet.get()); !s.ok()) return s;
  }
  // A null frame flushes the encoder, so the drain after it also collects packets that were held
  // back.
  avcodec_send_frame(&vc, nullptr);
  if (Status s = Drain(out.get(), *video, packet.get()); !s.ok()) return s;

  if (sound) {
    AVCodecContext& ac = *sound->codec;
    // Sample count matching the length of the pictures: 5 pictures at 10 per second give 24000.
    const int total = 48000 * spec.frames / spec.fps;
    // PCM encoders report a frame size of 0 and accept any length, so 1024 is used for them.
    const int chunk = ac.frame_size > 0 ? ac.frame_size : 1024;
    for (int at = 0; at < total; at += chunk) {
      av_frame_unref(frame.get());
      frame->format = ac.sample_fmt;
      frame->sample_rate = ac.sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &ac.ch_layout);
      frame->nb_samples = std::min(chunk, total - at);
      // An encoder with a fixed frame size gets full frames to the end. For 48000 samples in
      // chunks of 1024, the last one starts at 47104 and runs 128 samples past the total, while
      // PCM gets the remaining 896.
      if (ac.frame_size > 0) frame->nb_samples = chunk;
      av_frame_get_buffer(frame.get(), 0);
      for (int n = 0; n < frame->nb_samples; ++n) {
        // The phase follows the sample's position in the whole track, so the tone has no jump
        // between chunks.
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * (at + n) / 48000.0);
        if (ac.sample_fmt == AV_SAMPLE_FMT_FLTP) {
          reinterpret_cast<float*>(frame->data[0])[n] = static_cast<float>(v);
        } else {
          reinterpret_cast<int16_t*>(frame->data[0])[n] = static_cast<int16_t>(v * 32767);
        }
      }
      frame->pts = at;
      if ((rc = avcodec_send_frame(&ac, frame.get())) < 0) return Error{"encoding: " + AvError(rc)};
      if (Status s = Drain(out.get(), *sound, packet.get()); !s.ok()) return s;
    }
    avcodec_send_frame(&ac, nullptr);
    if (Status s = Drain(out.get(), *sound, packet.get()); !s.ok()) return s;
  }
  // Writes out packets still queued for interleaving and completes the file, so it must run before
  // the deleter closes it.
  if ((rc = av_write_trailer(out.get())) < 0) return Error{"finishing: " + AvError(rc)};
  return Ok();
}

}  // namespace gh::test
