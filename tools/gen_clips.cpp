// Writes the video clips the demo and the tests play: frames drawn here, encoded with
// FFmpeg's MPEG-4 encoder into AVI files.
//   gen_clips demo <data folder>      cinematics/demo_intro.avi, Textures/demo_screen.avi
//   gen_clips fixtures <folder>       colours.avi, wide.avi, audio_only.avi, garbage.avi,
//                                     truncated.avi
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Fills `rgb` (width * height * 3 bytes, top row first, R, G, B) for frame `index`.
using Painter = std::function<void(int index, std::vector<uint8_t>& rgb)>;

// Returns false in every case, so a caller can report and leave in one statement.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "gen_clips: %s\n", what.c_str());
  return false;
}

// Sets up muxer, encoder and output file in that order, then paints, converts and encodes one
// frame at a time. A setup step that fails through Fail ends the call with false.
bool WriteClip(const std::string& path, int width, int height, int fps, int frames, const Painter& paint) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return Fail("no avi muxer");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return Fail("no MPEG-4 encoder");
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = width;
  enc->height = height;
  enc->time_base = AVRational{1, fps};
  enc->framerate = AVRational{fps, 1};
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  // A key frame about every half second: 12 frames at 25 a second, 5 at 10. The fallback keeps the
  // interval at 1 when fps is 1 and the division gives 0.
  enc->gop_size = fps / 2 > 0 ? fps / 2 : 1;
  // Without B-frames the packets leave the encoder in display order.
  enc->max_b_frames = 0;
  // This flag makes the encoder hold a constant quantiser, taken from global_quality, which is
  // counted in lambda units; hence the factor on the 2.
  enc->flags |= AV_CODEC_FLAG_QSCALE;
  enc->global_quality = FF_QP2LAMBDA * 2;
  // Has to be set before the encoder is opened, since it decides whether codec headers go into the
  // stream's extradata or into the packets.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc, codec, nullptr) < 0) return Fail("cannot open the encoder");
  // Copied only after opening, because opening the encoder fills in the extradata the file header
  // needs.
  avcodec_parameters_from_context(st->codecpar, enc);
  st->time_base = enc->time_base;
  if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail("cannot write " + path);
  if (avformat_write_header(fmt, nullptr) < 0) return Fail("cannot write the header of " + path);

  // Source and target have the same size, so this converts the pixel format and halves the chroma
  // planes, with no scaling of the picture.
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = enc->pix_fmt;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  // One buffer serves all frames, so a painter that leaves pixels untouched would show those of
  // the frame before.
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // One frame sent may yield no packet or several, so packets are taken until the encoder has none
  // ready.
  auto drain = [&]() {
    while (avcodec_receive_packet(enc, pkt) == 0) {
      // Writing the header may change the stream's time base, so timestamps are converted from the
      // encoder's units here.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(fmt, pkt);
    }
  };
  for (int i = 0; i < frames; ++i) {
    paint(i, rgb);
    // The encoder may still hold a reference to the last picture; this gives the frame a buffer of
    // its own before it is overwritten.
    av_frame_make_writable(frame);
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {width * 3};
    sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
    // Counted in units of 1/fps: frame 50 at 25 frames a second is shown at 2 s.
    frame->pts = i;
    avcodec_send_frame(enc, frame);
    drain();
  }
  // A null frame tells the encoder that input has ended; the packets it still holds must be
  // written before the trailer.
  avcodec_send_frame(enc, nullptr);
  drain();
  av_write_trailer(fmt);
  // The trailer writes through this handle, so it is closed afterwards, and freeing the format
  // context would not close it.
  avio_closep(&fmt->pb);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  sws_freeContext(sws);
  avcodec_free_context(&enc);
  avformat_free_context(fmt);
  return true;
}

// A WAV-in-AVI file with one PCM audio stream and no video.
bool WriteAudioOnly(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return Fail("no avi muxer");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!codec) return Fail("no PCM encoder");
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->sample_rate = 8000;
  enc->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&enc->ch_layout, 1);
  enc->time_base = AVRational{1, 8000};
  if (avcodec_open2(enc, codec, nullptr) < 0) return Fail("cannot open the PCM encoder");
  avcodec_parameters_from_context(st->codecpar, enc);
  st->time_base = enc->time_base;
  if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail("cannot write " + path);
  if (avformat_write_header(fmt, nullptr) < 0) return Fail("cannot write the header of " + path);
  AVFrame* frame = av_frame_alloc();
  frame->format = enc->sample_fmt;
  // Five blocks of 800 samples at 8000 a second make half a second of sound.
  frame->nb_samples = 800;
  av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < 5; ++i) {
    // Silence: one channel at two bytes a sample, 1600 bytes a block.
    std::memset(frame->data[0], 0, size_t(frame->nb_samples) * 2);
    // The time base is one sample, so the blocks start at 0, 800, 1600, 2400 and 3200.
    frame->pts = int64_t(i) * frame->nb_samples;
    avcodec_send_frame(enc, frame);
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(fmt, pkt);
    }
  }
  av_write_trailer(fmt);
  avio_closep(&fmt->pb);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avformat_free_context(fmt);
  return true;
}

// The right and bottom edges are exclusive: x from 320 to 322 paints columns 320 and 321. Nothing
// is clipped, so the rectangle must lie inside the picture.
void Fill(std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

}  // namespace

// The colour of frame `i` of the test clip "colours.avi" (the tests hold the same table).
static void FixtureColour(int i, uint8_t& r, uint8_t& g, uint8_t& b) {
  // Frame 3 gives (128, 128, 200). Blue switches between 40 and 200, so neighbouring frames differ
  // clearly even after lossy encoding.
  r = uint8_t((i * 40) % 240 + 8);
  g = uint8_t(200 - (i * 24) % 192);
  b = uint8_t(i % 2 ? 200 : 40);
}

// Exits with 0 when the clips were written, 1 when a writer reported failure and 2 for a wrong
// argument count or mode.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_clips demo|fixtures <folder>\n");
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2];
  if (mode == "demo") {
    // The intro: bands that sweep across a dark field, 4 s at 25 frames a second.
    const int w = 320, h = 240;
    bool ok = WriteClip(dir + "/cinematics/demo_intro.avi", w, h, 25, 100, [&](int i, std::vector<uint8_t>& rgb) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
          const double t = i / 25.0;
          // The offsets and amplitudes keep red in 20 to 220, green in 20 to 140 and blue in 70 to
          // 250, so no cast to a byte overflows.
          p[0] = uint8_t(120 + 100 * std::sin(x * 0.05 + t * 3.0));
          p[1] = uint8_t(80 + 60 * std::sin(y * 0.07 - t * 2.0));
          p[2] = uint8_t(160 + 90 * std::sin((x + y) * 0.03 + t));
        }
      // A white 40 x 40 box moving two pixels a frame. The remainder is at most 259, so its right
      // edge stays at or below 319.
      Fill(rgb, w, 20 + (i * 2) % (w - 60), h / 2 - 20, 60 + (i * 2) % (w - 60), h / 2 + 20, 255, 255, 255);
    });
    // The station's screen: a slow colour cycle with a moving bar, 2 s looping.
    const int sw = 128, sh = 128;
    // The call stands before ok in the condition, so this clip is written even if the one before
    // failed; the fixtures below do the same.
    ok = WriteClip(dir + "/Textures/demo_screen.avi", sw, sh, 20, 40,
                   [&](int i, std::vector<uint8_t>& rgb) {
                     // One full turn over the 40 frames, so the colour runs on smoothly when the
                     // clip loops.
                     const double t = i / 40.0 * 6.2831853;
                     Fill(rgb, sw, 0, 0, sw, sh, uint8_t(40 + 40 * std::sin(t)), uint8_t(120 + 80 * std::sin(t + 2)),
                          uint8_t(160 + 80 * std::sin(t + 4)));
                     // Moves about 3.2 rows a frame: frame 34 is at row 108 and frame 35 starts
                     // again at 0. The remainder keeps the 16-row bar inside the picture.
                     const int y = (i * sh / 40) % (sh - 16);
                     Fill(rgb, sw, 8, y, sw - 8, y + 16, 255, 240, 80);
                   }) &&
         ok;
    return ok ? 0 : 1;
  }
  if (mode == "fixtures") {
    // 2 s at 10 frames a second; every frame one colour, with a white marker in the
    // picture's top-left corner (16 x 12) and a black one at its bottom right (8 x 8).
    const int w = 64, h = 48;
    bool ok = WriteClip(dir + "/colours.avi", w, h, 10, 20, [&](int i, std::vector<uint8_t>& rgb) {
      uint8_t r, g, b;
      FixtureColour(i, r, g, b);
      Fill(rgb, w, 0, 0, w, h, r, g, b);
      // The markers go on after the background, which would otherwise cover them.
      Fill(rgb, w, 0, 0, 16, 12, 255, 255, 255);
      Fill(rgb, w, w - 8, h - 8, w, h, 0, 0, 0);
    });
    // 322 pixels wide: 80 groups of four and two single pixels a row.
    ok = WriteClip(dir + "/wide.avi", 322, 16, 10, 5,
                   [&](int i, std::vector<uint8_t>& rgb) {
                     // Red rises by 40 a frame, from 30 to 190 over the five frames.
                     Fill(rgb, 322, 0, 0, 322, 16, uint8_t(30 + i * 40), 90, 150);
                     Fill(rgb, 322, 320, 0, 322, 16, 250, 250, 20);
                   }) &&
         ok;
    ok = WriteAudioOnly(dir + "/audio_only.avi") && ok;
    {
      std::ofstream garbage(dir + "/garbage.avi", std::ios::binary);
      // A fixed formula gives the same bytes on each run. They begin 13, 252, so the file lacks
      // the RIFF signature of an AVI.
      for (int i = 0; i < 4096; ++i) garbage.put(char((i * 7919 + 13) & 0xFF));
    }
    // The colour clip cut off after 70 % of its bytes.
    {
      // Needs colours.avi complete on disk, so this comes after the WriteClip call that makes it.
      std::ifstream in(dir + "/colours.avi", std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out(dir + "/truncated.avi", std::ios::binary);
      // Multiplying before dividing keeps the fraction in whole numbers: 1000 bytes become 700.
      // The cut removes the end of the file, where the index is.
      out.write(bytes.data(), std::streamsize(bytes.size() * 7 / 10));
    }
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "gen_clips: unknown mode %s\n", mode.c_str());
  return 2;
}
