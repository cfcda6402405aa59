#include "assets/shell/IntroVideo.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace gh::shell_assets {
namespace {

constexpr int WIDTH = 576;  // a multiple of 64: some decoders' scalers write whole blocks
constexpr int HEIGHT = 1024;
constexpr int FPS = 30;
constexpr int FRAMES = 3 * FPS;

struct Rgb {
  float r, g, b;
};

float Smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// Coverage (0..1) of a ghost shape centred at (cx, cy) with radius r, for pixel (x, y).
float Ghost(float x, float y, float cx, float cy, float r, float t) {
  const float dx = x - cx;
  const float dy = y - cy;
  float inside;
  if (dy < 0) {
    inside = r - std::sqrt(dx * dx + dy * dy);  // the round head
  } else {
    const float wave = 0.12f * r * std::sin(dx / r * 9.0f + t * 6.0f);
    const float side = r - std::abs(dx);
    const float hem = 1.25f * r + wave - dy;
    inside = std::min(side, hem);
  }
  return std::clamp(inside + 0.5f, 0.0f, 1.0f);
}

float Eye(float x, float y, float cx, float cy, float r) {
  const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  return std::clamp(r - d + 0.5f, 0.0f, 1.0f);
}

// One RGBA frame at time t (seconds).
void DrawFrame(std::vector<uint8_t>& rgba, float t, const SDL_Surface* title) {
  const float appear = Smooth(t / 1.4f);
  const float fade = 1.0f - Smooth((t - 2.4f) / 0.6f);
  const float cx = WIDTH * 0.5f;
  const float cy = HEIGHT * 0.45f + (1.0f - appear) * 120.0f + 10.0f * std::sin(t * 2.2f);
  const float r = 95.0f;
  const Rgb bgTop{0.035f, 0.035f, 0.07f};
  const Rgb bgBottom{0.09f, 0.06f, 0.16f};
  const Rgb ghost{0.80f, 0.77f, 0.96f};
  const Rgb glow{0.24f, 0.72f, 0.66f};
  for (int y = 0; y < HEIGHT; ++y) {
    const float v = static_cast<float>(y) / HEIGHT;
    for (int x = 0; x < WIDTH; ++x) {
      Rgb c{bgTop.r + (bgBottom.r - bgTop.r) * v, bgTop.g + (bgBottom.g - bgTop.g) * v,
            bgTop.b + (bgBottom.b - bgTop.b) * v};
      const float dx = x - cx;
      const float dy = y - cy;
      const float halo = appear * 0.35f * std::exp(-(dx * dx + dy * dy) / (2 * 160.0f * 160.0f));
      c = {c.r + glow.r * halo, c.g + glow.g * halo, c.b + glow.b * halo};
      const float g = Ghost(static_cast<float>(x), static_cast<float>(y), cx, cy, r, t) * appear;
      c = {c.r + (ghost.r - c.r) * g, c.g + (ghost.g - c.g) * g, c.b + (ghost.b - c.b) * g};
      const float eyes = std::max(Eye(x, y, cx - 34, cy - 10, 15), Eye(x, y, cx + 34, cy - 10, 15));
      const float e = eyes * appear;
      c = {c.r * (1 - e) + 0.06f * e, c.g * (1 - e) + 0.05f * e, c.b * (1 - e) + 0.1f * e};
      uint8_t* px = &rgba[(static_cast<size_t>(y) * WIDTH + x) * 4];
      px[0] = static_cast<uint8_t>(std::clamp(c.r * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[1] = static_cast<uint8_t>(std::clamp(c.g * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[2] = static_cast<uint8_t>(std::clamp(c.b * fade, 0.0f, 1.0f) * 255.0f + 0.5f);
      px[3] = 255;
    }
  }
  if (!title) return;
  // The title fades in under the ghost once it has risen.
  const float a = Smooth((t - 0.9f) / 0.8f) * fade;
  const int ox = (WIDTH - title->w) / 2;
  const int oy = static_cast<int>(HEIGHT * 0.66f);
  for (int y = 0; y < title->h && oy + y < HEIGHT; ++y) {
    const auto* row = static_cast<const uint8_t*>(title->pixels) + y * title->pitch;
    for (int x = 0; x < title->w && ox + x < WIDTH; ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
      const float k = static_cast<float>((p >> 24) & 0xFF) / 255.0f * a;
      uint8_t* px = &rgba[(static_cast<size_t>(oy + y) * WIDTH + ox + x) * 4];
      const uint8_t ink[3] = {236, 234, 246};
      for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(px[i] + (ink[i] - px[i]) * k);
    }
  }
}

std::string AvError(const char* what, int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

struct Encoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  ~Encoder() {
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
  // Sends a frame (or nullptr to flush) and writes every packet that comes out.
  std::string Send(AVFrame* f) {
    int rc = avcodec_send_frame(codec, f);
    if (rc < 0) return AvError("encoding a frame", rc);
    while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) return AvError("writing a packet", rc);
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? "" : AvError("encoding", rc);
  }
};

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

std::unique_ptr<SDL_Surface, SurfaceFree> RenderTitle(const std::filesystem::path& font) {
  if (TTF_Init() != 0) return nullptr;
  TTF_Font* f = TTF_OpenFont(font.c_str(), 64);
  if (!f) return nullptr;
  SDL_Surface* text = TTF_RenderUTF8_Blended(f, "ghosthunt", SDL_Color{255, 255, 255, 255});
  TTF_CloseFont(f);
  if (!text) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(text);
  return std::unique_ptr<SDL_Surface, SurfaceFree>(argb);
}

}  // namespace

std::string WriteIntroVideo(const std::filesystem::path& path,
                            const std::filesystem::path& titleFont) {
  auto title = RenderTitle(titleFont);
  if (!title) return "cannot draw the title with the font " + titleFont.string();
  Encoder e;
  int rc = avformat_alloc_output_context2(&e.format, nullptr, "mp4", path.c_str());
  if (rc < 0 || !e.format) return AvError("making the MP4 file", rc);
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!mpeg4) return "this FFmpeg has no MPEG-4 encoder";
  e.stream = avformat_new_stream(e.format, nullptr);
  e.codec = avcodec_alloc_context3(mpeg4);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.stream || !e.codec || !e.frame || !e.packet) return "out of memory";
  e.codec->width = WIDTH;
  e.codec->height = HEIGHT;
  e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  e.codec->time_base = AVRational{1, FPS};
  e.codec->framerate = AVRational{FPS, 1};
  e.codec->gop_size = FPS;
  e.codec->bit_rate = 2'000'000;
  e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((rc = avcodec_open2(e.codec, mpeg4, nullptr)) < 0) return AvError("opening the encoder", rc);
  if ((rc = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
    return AvError("describing the stream", rc);
  }
  e.stream->time_base = e.codec->time_base;
  if ((rc = avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    return AvError(("creating " + path.string()).c_str(), rc);
  }
  AVDictionary* muxOptions = nullptr;
  av_dict_set(&muxOptions, "fflags", "+bitexact", 0);
  rc = avformat_write_header(e.format, &muxOptions);
  av_dict_free(&muxOptions);
  if (rc < 0) return AvError("writing the MP4 header", rc);

  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = WIDTH;
  e.frame->height = HEIGHT;
  if ((rc = av_frame_get_buffer(e.frame, 0)) < 0) return AvError("making a frame", rc);
  e.scale = sws_getContext(WIDTH, HEIGHT, AV_PIX_FMT_RGBA, WIDTH, HEIGHT, AV_PIX_FMT_YUV420P,
                           SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr,
                           nullptr);
  if (!e.scale) return "cannot convert pictures for the encoder";
  std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  for (int i = 0; i < FRAMES; ++i) {
    DrawFrame(rgba, static_cast<float>(i) / FPS, title.get());
    if ((rc = av_frame_make_writable(e.frame)) < 0) return AvError("reusing a frame", rc);
    const uint8_t* src[1] = {rgba.data()};
    const int stride[1] = {WIDTH * 4};
    sws_scale(e.scale, src, stride, 0, HEIGHT, e.frame->data, e.frame->linesize);
    e.frame->pts = i;
    if (std::string err = e.Send(e.frame); !err.empty()) return err;
  }
  if (std::string err = e.Send(nullptr); !err.empty()) return err;
  if ((rc = av_write_trailer(e.format)) < 0) return AvError("finishing the MP4 file", rc);
  return "";
}

}  // namespace gh::shell_assets
