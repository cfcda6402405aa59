#include "assets/wordgen/ScreenClips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace gh::wordgen_assets {

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 192;
constexpr int FPS = 24;
constexpr double PI = std::numbers::pi;

int FramesOf(ScreenClip clip) { return clip == ScreenClip::Base ? 4 * FPS : FPS; }

// Brightness 0..1 of pixel (x, y) at picture `i` of the clip.
double Glow(ScreenClip clip, int i, int x, int y) {
  const double u = double(x) / WIDTH - 0.5, v = double(y) / HEIGHT - 0.5;
  const double vignette = std::max(0.0, 1.0 - 1.6 * (u * u + v * v));
  const double t = double(i) / FramesOf(clip);
  const double scan = 0.85 + 0.15 * std::sin(2 * PI * (y / 3.0 + 2 * t));
  const double base = 0.55 * vignette * scan;
  switch (clip) {
    case ScreenClip::Base:
      return base * (0.95 + 0.05 * std::sin(2 * PI * 3 * t));  // three slow breaths per loop
    case ScreenClip::On: {
      const double open = std::min(1.0, t * 1.6);  // the line opens from the middle
      const double band = std::abs(v) < 0.5 * open + 0.01 ? 1.0 : 0.0;
      const double flash = t < 0.2 ? 1.0 + 2.0 * (0.2 - t) * 5 : 1.0;
      return std::min(1.0, base * band * flash + (std::abs(v) < 0.01 ? 1.0 - t : 0.0));
    }
    case ScreenClip::Off: {
      const double close = std::max(0.0, 1.0 - t * 2.0);
      if (close > 0) return std::abs(v) < 0.5 * close + 0.01 ? base + (1 - close) * 0.6 : 0.0;
      const double dot = std::max(0.0, 1.0 - std::hypot(u * 4, v * 6) * 6) * (1.0 - t) * 2.0;
      return std::min(1.0, dot);
    }
  }
  return 0;
}

void Draw(AVFrame* frame, ScreenClip clip, int i) {
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const double g = Glow(clip, i, x, y);
      // A green phosphor: R, G, B from the glow, then into YUV (BT.601, limited range).
      const double r = 40 * g, gr = 235 * g, b = 160 * g;
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<uint8_t>(16 + (65.7 * r + 129.1 * gr + 25.1 * b) / 256);
      if (x % 2 == 0 && y % 2 == 0) {
        frame->data[1][(y / 2) * frame->linesize[1] + x / 2] =
            static_cast<uint8_t>(128 + (-37.9 * r - 74.5 * gr + 112.4 * b) / 256);
        frame->data[2][(y / 2) * frame->linesize[2] + x / 2] =
            static_cast<uint8_t>(128 + (112.4 * r - 94.2 * gr - 18.2 * b) / 256);
      }
    }
  }
}

}  // namespace

Status WriteScreenClip(const std::filesystem::path& path, ScreenClip clip) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0) {
    return Error{"no container for " + path.string()};
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* stream = avformat_new_stream(format, nullptr);
  Status result = Ok();
  if (!encoder || !stream) result = Error{"no MPEG-4 encoder"};
  if (result.ok()) {
    encoder->width = WIDTH;
    encoder->height = HEIGHT;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, FPS};
    encoder->framerate = AVRational{FPS, 1};
    encoder->gop_size = FPS;
    encoder->bit_rate = 600000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) result = Error{"cannot open the MPEG-4 encoder"};
  }
  if (result.ok()) {
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0) {
      result = Error{"cannot write " + path.string()};
    }
  }
  if (result.ok()) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = WIDTH;
    frame->height = HEIGHT;
    av_frame_get_buffer(frame, 0);
    auto drain = [&] {
      while (avcodec_receive_packet(encoder, packet) == 0) {
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        av_interleaved_write_frame(format, packet);
      }
    };
    for (int i = 0; i < FramesOf(clip); ++i) {
      av_frame_make_writable(frame);
      Draw(frame, clip, i);
      frame->pts = i;
      avcodec_send_frame(encoder, frame);
      drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(format);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avio_closep(&format->pb);
  }
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return result;
}

std::vector<float> DeviceHum() {
  constexpr int RATE = 48000;
  std::vector<float> out(4 * RATE);
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / RATE;
    // Whole numbers of cycles in 4 s, so the loop has no seam.
    const double v = 0.5 * std::sin(2 * PI * 60 * t) + 0.25 * std::sin(2 * PI * 120 * t) +
                     0.12 * std::sin(2 * PI * 180 * t) +
                     0.05 * std::sin(2 * PI * 1500 * t) * (0.5 + 0.5 * std::sin(2 * PI * 0.5 * t));
    out[i] = static_cast<float>(0.18 * v);
  }
  return out;
}

}  // namespace gh::wordgen_assets
