// The image file readers (.dds, .bmp, .jpg) on any bytes: the header read and the full
// read agree for the files read by our own code, and every level read is whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3dx/imagefile.h"

using namespace plat::d3dx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  SourceImage header, full;
  std::string why;
  const bool headerOk = ReadImageBytes(bytes, true, header, why);
  const bool fullOk = ReadImageBytes(bytes, false, full, why);
  // The decoder of JPG pictures may still find broken data after a good header.
  const bool jpg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8;
  if (fullOk && !headerOk) __builtin_trap();
  if (headerOk && !fullOk && !jpg) __builtin_trap();
  if (!fullOk) return 0;
  if (header.info.Width != full.info.Width || header.info.Height != full.info.Height ||
      header.info.Format != full.info.Format || header.info.MipLevels != full.info.MipLevels)
    __builtin_trap();
  for (UINT l = 0; l < full.info.MipLevels; ++l) {
    ArgbImage level;
    if (!LevelPixels(full, l, level)) __builtin_trap();
    const UINT w = full.info.Width >> l ? full.info.Width >> l : 1, h = full.info.Height >> l ? full.info.Height >> l : 1;
    if (level.width != w || level.height != h || level.pixels.size() != size_t(w) * h) __builtin_trap();
  }
  return 0;
}
