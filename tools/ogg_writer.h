/*
 * Turns interleaved float samples into a complete Ogg Vorbis stream in memory, and can save it to
 * a file. Samples pass in chunks through the Vorbis analysis state, which yields blocks, then
 * packets, then Ogg pages appended to one string. An empty string signals failed encoder setup,
 * and the file writer then returns false before opening the path.
 */
#pragma once
// Encodes float samples into an Ogg Vorbis file, for the generators of sounds.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// `interleaved` holds frames of `channels` samples in -1..1; `quality` is Vorbis's -0.1..1.
// `serial` tells the stream apart from the others of a chained file.
inline std::string EncodeOgg(int channels, int rate, const std::vector<float>& interleaved, float quality,
                             int serial = 20240611) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return std::string();
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  std::string out;
  // Without force, a page comes out only once libogg has gathered enough data; with it, a partly
  // filled page is emitted too.
  auto flushPages = [&](bool force) {
    ogg_page og;
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
      out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
    }
  };
  // Runs after each write to take out every block that is ready; samples short of a block stay in
  // vd.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flushPages(false);
      }
    }
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Forced so that the audio packets start on a fresh page, as Vorbis in Ogg requires.
  flushPages(true);

  // Counts whole frames: 2049 stereo samples give 1024, and the odd last sample is dropped.
  const size_t total = interleaved.size() / size_t(channels);
  constexpr size_t kChunk = 1024;
  for (size_t done = 0; done < total;) {
    const size_t n = std::min(kChunk, total - done);
    float** buffer = vorbis_analysis_buffer(&vd, int(n));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) buffer[c][i] = interleaved[(done + i) * size_t(channels) + size_t(c)];
    vorbis_analysis_wrote(&vd, int(n));
    done += n;
    drain();
  }
  // A count of zero marks the end of input, which releases the remaining samples and flags the
  // last packet.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  flushPages(true);

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  // Cleared last because vd refers to vi.
  vorbis_info_clear(&vi);
  return out;
}

inline bool WriteOggFile(const std::filesystem::path& path, int channels, int rate,
                         const std::vector<float>& interleaved, float quality) {
  const std::string out = EncodeOgg(channels, rate, interleaved, quality);
  if (out.empty()) return false;
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first so the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}
