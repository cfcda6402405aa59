/*
 * Encodes a run of pictures drawn by a callback into an MP4 file. WriteClip gathers the muxer,
 * encoder, frame, packet and scaler in one Encoding, then converts each drawn picture from RGBA to
 * YUV 4:2:0 and gives it to Send, which moves finished packets into the file. Errors travel back
 * as text, and an early return leaves the cleanup to Encoding's destructor. The order matters:
 * open the encoder, describe the stream, write the header, send the pictures, flush, then write
 * the trailer.
 */
#include "assets/common/ClipEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace gh::asset_tools {
namespace {

std::string AvError(const char* what, int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Everything FFmpeg hands out for one file, freed in one place.
struct Encoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  // Members start null and these calls accept null, so setup may stop at any step. The file handle
  // is closed first because the format context holds it.
  ~Encoding() {
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
  }
  // One picture in may yield no packet, one or several, so this drains the encoder until it wants
  // more input (EAGAIN) or has ended (EOF); both count as success.
  std::string Send(AVFrame* f) {
    int rc = avcodec_send_frame(codec, f);
    if (rc < 0) return AvError("encoding", rc);
    while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
      // The muxer may replace the stream's time base when the header is written. With a codec base
      // of 1/30 and a stream base of 1/15360, timestamp 3 becomes 1536.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if ((rc = av_interleaved_write_frame(format, packet)) < 0) return AvError("writing", rc);
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? "" : AvError("encoding", rc);
  }
};

}  // namespace

std::string WriteClip(const std::filesystem::path& path, const ClipShape& shape,
                      const std::function<void(std::vector<uint8_t>&, int)>& draw) {
  const int width = shape.width, height = shape.height, fps = shape.fps;
  Encoding e;
  int rc = avformat_alloc_output_context2(&e.format, nullptr, "mp4", path.c_str());
  if (rc < 0) return AvError("making the container", rc);
  const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!mpeg4) return "this FFmpeg has no MPEG-4 encoder";
  e.stream = avformat_new_stream(e.format, nullptr);
  e.codec = avcodec_alloc_context3(mpeg4);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.stream || !e.codec || !e.frame || !e.packet) return "out of memory";
  e.codec->width = width;
  e.codec->height = height;
  e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per picture, so the picture's index can serve as its timestamp.
  e.codec->time_base = AVRational{1, fps};
  e.codec->framerate = AVRational{fps, 1};
  e.codec->gop_size = fps;
  e.codec->bit_rate = shape.bitRate;
  e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  // The encoder must know before it is opened that its setup data belongs in the container's
  // header.
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((rc = avcodec_open2(e.codec, mpeg4, nullptr)) < 0) return AvError("opening the encoder", rc);
  if ((rc = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
    return AvError("describing the stream", rc);
  }
  e.stream->time_base = e.codec->time_base;
  if ((rc = avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    return AvError("opening the file", rc);
  }
  if ((rc = avformat_write_header(e.format, nullptr)) < 0) return AvError("writing the header", rc);
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = width;
  e.frame->height = height;
  if ((rc = av_frame_get_buffer(e.frame, 0)) < 0) return AvError("allocating a picture", rc);
  e.scale = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr,
                           nullptr);
  if (!e.scale) return "no RGBA to YUV conversion";
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int i = 0; i < shape.frames; ++i) {
    draw(rgba, i);
    // The encoder may still hold the last picture's buffer; the frame then gets a new one, so the
    // conversion cannot overwrite pixels in use.
    if ((rc = av_frame_make_writable(e.frame)) < 0) return AvError("reusing a picture", rc);
    const uint8_t* src[1] = {rgba.data()};
    const int stride[1] = {width * 4};
    sws_scale(e.scale, src, stride, 0, height, e.frame->data, e.frame->linesize);
    e.frame->pts = i;
    if (std::string err = e.Send(e.frame); !err.empty()) return err;
  }
  // A null frame flushes pictures the encoder still holds; they must be written before the
  // trailer.
  if (std::string err = e.Send(nullptr); !err.empty()) return err;
  if ((rc = av_write_trailer(e.format)) < 0) return AvError("finishing the file", rc);
  return "";
}

}  // namespace gh::asset_tools
