#include "sound/SE_WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "sound/SE_SoundThread.h"

namespace {

// The decoder reads the file through these, over a plain file stream.
size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  if (size == 0 || count == 0 || !source) return 0;
  return std::fread(ptr, size, count, static_cast<std::FILE*>(source));
}

int OggSeek(void* source, ogg_int64_t offset, int origin) {
  if (!source) return -1;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  return fseeko(static_cast<std::FILE*>(source), off_t(offset), whence) == 0 ? 0 : -1;
}

int OggClose(void* source) {
  if (!source) return -1;
  return std::fclose(static_cast<std::FILE*>(source)) == 0 ? 0 : -1;
}

long OggTell(void* source) {
  if (!source) return -1;
  return long(ftello(static_cast<std::FILE*>(source)));
}

constexpr ov_callbacks kOggCallbacks = {OggRead, OggSeek, OggClose, OggTell};

uint32_t DurationMs(uint32_t bytes, uint32_t bytesPerSecond) {
  return uint32_t(std::llround(double(bytes) * 1000.0 / double(bytesPerSecond)));
}

// Consecutive holes in the stream after which the decoder counts as stuck.
constexpr int kMaxHoles = 64;

// The extensible format header (tag 0xFFFE) names its sample format by a GUID; this is
// the GUID of plain PCM, format tag 1 in its first two bytes.
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

std::string FormatText(const WAVEFORMATEX& f) {
  return "format tag " + Hex4(f.wFormatTag) + ", " + std::to_string(f.nChannels) + " channels, " +
         std::to_string(f.wBitsPerSample) + " bits, " + std::to_string(f.nSamplesPerSec) + " Hz, block " +
         std::to_string(f.nBlockAlign) + " bytes";
}

std::string UnplayableText(const WAVEFORMATEX& f) {
  return "cannot play " + FormatText(f) + "; sounds are PCM of 8 or 16 bits, mono or stereo";
}

// The most bytes a sound reports: its size is a 32-bit count.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu - 0xFFFFu;

// True when the file begins as an Ogg file does (its first page).
bool StartsAsOgg(const std::string& name) {
  std::FILE* f = std::fopen(plat::ResolvePath(name).c_str(), "rb");
  if (!f) return false;
  char head[4] = {};
  const bool ogg = std::fread(head, 1, 4, f) == 4 && std::memcmp(head, "OggS", 4) == 0;
  std::fclose(f);
  return ogg;
}

// The pages of the file that open a logical stream. The decoder finds the links of a
// chain by their serial numbers, so a link that repeats the serial of the one before
// (one file appended to itself) is no link to it, though it plays on into it.
long CountStreamStarts(const std::string& name) {
  std::FILE* f = std::fopen(plat::ResolvePath(name).c_str(), "rb");
  if (!f) return 0;
  // A page opens with "OggS", version 0 and its flags; 2 marks a stream's first page.
  constexpr size_t kHead = 6;
  std::vector<unsigned char> block(size_t(1) << 16);
  size_t kept = 0;
  long starts = 0;
  for (;;) {
    const size_t got = std::fread(block.data() + kept, 1, block.size() - kept, f);
    if (got == 0) break;
    const size_t n = kept + got;
    size_t i = 0;
    for (; i + kHead <= n; ++i)
      if (block[i] == 'O' && std::memcmp(&block[i], "OggS", 4) == 0 && block[i + 4] == 0 && (block[i + 5] & 2))
        ++starts;
    kept = n - i;
    std::memmove(block.data(), block.data() + i, kept);
  }
  std::fclose(f);
  return starts;
}

}  // namespace

std::string OggTwinName(const std::string& fileName) {
  return fileName.substr(0, fileName.size() >= 3 ? fileName.size() - 3 : 0) + "ogg";
}

bool SoundFileExists(const std::string& fileName) {
  return plat::FileExists(fileName) || plat::FileExists(OggTwinName(fileName));
}

uint32_t SoundDuration(const std::string& fileName) {
  if (!SoundFileExists(fileName)) {
    SoundError("function SoundDuration fault. File not found - " + fileName, "mhl");
    return 0;
  }
  auto wave = std::make_unique<TWaveFile3>();
  wave->LoadHeader(fileName);
  uint32_t duration = wave->GetDuration();
  wave->Close();
  return duration;
}

void CheckVorbisResult(int code) { CheckVorbisResult(code, std::string()); }

void CheckVorbisResult(int code, const std::string& fileName) {
  const char* text = nullptr;
  switch (code) {
    case OV_EVERSION: text = "Vorbis version mismatch."; break;
    case OV_EBADHEADER: text = "Invalid Vorbis bitstream header."; break;
    case OV_ENOTVORBIS: text = "Bitstream is not Vorbis data."; break;
    case OV_EFAULT: text = "Internal logic fault; indicates a bug or heap/stack corruption."; break;
    case OV_EREAD: text = "A read from media returned an error."; break;
    default: return;
  }
  SoundError(fileName.empty() ? std::string(text) : std::string(text) + " File: " + fileName, "mhl");
}

TWaveFile3::~TWaveFile3() { Close(); }

bool TWaveFile3::Refuse(const std::string& reason) {
  failure_ = reason;
  SoundError("TWaveFile3.LoadHeader: " + fileName_ + ": " + reason, "l");
  Close();
  return false;
}

bool TWaveFile3::LoadHeader(const std::string& fileName) {
  Close();
  ogg_ = false;
  failure_.clear();
  fileName_ = fileName;
  dataOffset_ = dataSize_ = duration_ = 0;
  format_ = {};
  const std::string oggName = OggTwinName(fileName);
  if (plat::FileExists(oggName)) return LoadOgg(oggName);
  if (plat::FileExists(fileName)) {
    // An Ogg file by another name (".oga", as some tools name Ogg audio) is read as what
    // it holds.
    if (StartsAsOgg(fileName)) return LoadOgg(fileName);
    return LoadWave(fileName);
  }
  SoundError("Sound file not found: \"" + fileName + "\". Check game data.", "mhl");
  return false;
}

bool TWaveFile3::LoadOgg(const std::string& oggName) {
  fileName_ = oggName;
  ogg_ = true;
  std::FILE* stream = std::fopen(plat::ResolvePath(oggName).c_str(), "rb");
  if (!stream) {
    SoundError("TWaveFile3.LoadHeader: cant open " + oggName, "mhl");
    return false;
  }
  std::memset(&vorbis_, 0, sizeof vorbis_);
  int result = ov_open_callbacks(stream, &vorbis_, nullptr, 0, kOggCallbacks);
  CheckVorbisResult(result, oggName);
  if (result < 0) {
    // A failed open leaves the stream to its caller.
    std::fclose(stream);
    if (result != OV_EVERSION && result != OV_EBADHEADER && result != OV_ENOTVORBIS && result != OV_EFAULT &&
        result != OV_EREAD)
      SoundError("TWaveFile3.LoadHeader: cannot decode " + oggName, "l");
    return false;
  }
  vorbisOpen_ = true;
  oggEnded_ = oggBroken_ = false;
  delivered_ = 0;
  // The open may leave the decoder past the first link's only page (a short link in a
  // chain is one page): reading starts at the first byte, where every rewind starts it
  // too, so that the first reading and each one after a rewind deliver the same. A seek
  // to a byte, not to a sample: the sample seek searches the file by its granule
  // positions and divides by their differences, which a damaged file can make zero.
  if (ov_seekable(&vorbis_) && ov_raw_seek(&vorbis_, 0) != 0) {
    return Refuse("cannot seek to the start of the sound");
  }
  vorbis_info* info = ov_info(&vorbis_, 0);
  if (!info || info->channels < 1) {
    return Refuse("no audio stream");
  }
  // The PCM the decoder delivers: 16-bit words, as many channels as the stream has.
  const WORD channels = WORD(info->channels);
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = channels;
  format_.nSamplesPerSec = DWORD(info->rate);
  format_.wBitsPerSample = 16;
  format_.nBlockAlign = WORD(channels * 2);
  format_.nAvgBytesPerSec = DWORD(info->rate) * format_.nBlockAlign;
  format_.cbSize = 0;
  dataOffset_ = 0;
  // Refused here, where the file is named, rather than by the device later on.
  if (!plat::SoundFormatIsPlayable(format_)) {
    return Refuse(UnplayableText(format_));
  }
  // A chained file (streams joined end to end) plays on through its links as long as
  // they keep the first link's rate and channels: the buffer was made for those. The
  // sound ends before the first link that changes them.
  const long links = ov_streams(&vorbis_);
  playableLinks_ = 1;
  ogg_int64_t frames = ov_pcm_total(&vorbis_, 0);
  for (long link = 1; link < links; ++link) {
    vorbis_info* next = ov_info(&vorbis_, int(link));
    if (!next || next->channels != info->channels || next->rate != info->rate) {
      SoundError("TWaveFile3.LoadHeader: " + oggName + ": link " + std::to_string(link + 1) + " of " +
                     std::to_string(links) + " has " + (next ? std::to_string(next->channels) : "?") + " channels at " +
                     (next ? std::to_string(next->rate) : "?") + " Hz, unlike the first link's " +
                     std::to_string(info->channels) + " channels at " + std::to_string(info->rate) +
                     " Hz; the sound ends before it",
                 "l");
      break;
    }
    frames += std::max<ogg_int64_t>(ov_pcm_total(&vorbis_, int(link)), 0);
    ++playableLinks_;
  }
  playableFrames_ = frames;  // negative when the decoder cannot tell
  uint64_t bytes = frames > 0 ? uint64_t(frames) * format_.nBlockAlign : 0;
  if (decodeBuffer_.empty()) decodeBuffer_.resize(kDecodeBufferSize);
  leftOffset_ = leftCount_ = 0;
  // Links the decoder does not tell apart play on all the same: their length is what
  // reading them delivers, counted here once.
  if (CountStreamStarts(oggName) > links) {
    bytes = CountDeliveredBytes();
    playableFrames_ = ogg_int64_t(bytes / format_.nBlockAlign);
  }
  dataSize_ = uint32_t(std::min<uint64_t>(bytes, kMaxDataBytes));
  duration_ = format_.nAvgBytesPerSec ? DurationMs(dataSize_, format_.nAvgBytesPerSec) : 0;
  return true;
}

uint64_t TWaveFile3::CountDeliveredBytes() {
  std::vector<char> scratch(kDecodeBufferSize);
  uint64_t total = 0;
  for (uint32_t got; total <= kMaxDataBytes && (got = Read(scratch.data(), uint32_t(scratch.size()))) != 0;)
    total += got;
  // Back to the first sample, as after the open. A decoder that met damage is not sought
  // back (it would decode on from the state the damage left, and the library divides by
  // zero on some): it is opened afresh, and reads up to the damage again.
  const bool broken = oggBroken_;
  leftOffset_ = leftCount_ = 0;
  delivered_ = 0;
  oggEnded_ = oggBroken_ = false;
  if (!broken) {
    if (ov_raw_seek(&vorbis_, 0) != 0) oggEnded_ = oggBroken_ = true;
    return total;
  }
  ov_clear(&vorbis_);
  vorbisOpen_ = false;
  std::FILE* stream = std::fopen(plat::ResolvePath(fileName_).c_str(), "rb");
  std::memset(&vorbis_, 0, sizeof vorbis_);
  if (!stream || ov_open_callbacks(stream, &vorbis_, nullptr, 0, kOggCallbacks) < 0) {
    if (stream) std::fclose(stream);  // a failed open leaves the stream to its caller
    oggEnded_ = oggBroken_ = true;
    return total;
  }
  vorbisOpen_ = true;
  if (ov_seekable(&vorbis_) && ov_raw_seek(&vorbis_, 0) != 0) oggEnded_ = oggBroken_ = true;
  return total;
}

bool TWaveFile3::LoadWave(const std::string& name) {
  file_ = std::fopen(plat::ResolvePath(name).c_str(), "rb");
  if (!file_) {
    SoundError("TWaveFile3.LoadHeader: cant open " + name, "mhl");
    return false;
  }
  char form[4] = {};
  if (std::fseek(file_, 8, SEEK_SET) != 0 || std::fread(form, 1, 4, file_) != 4 || std::memcmp(form, "WAVE", 4) != 0) {
    Close();
    return false;
  }
  std::fseek(file_, 0, SEEK_END);
  const long fileSize = std::ftell(file_);
  std::fseek(file_, 12, SEEK_SET);
  bool haveFormat = false;
  for (;;) {
    unsigned char head[8];
    if (std::fread(head, 1, 8, file_) != 8) break;
    uint32_t size = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) {
        return Refuse("fmt chunk of " + std::to_string(size) + " bytes");
      }
      // The extensible header's sub-format GUID sits at bytes 24..39.
      unsigned char f[40];
      const uint32_t take = std::min<uint32_t>(size, sizeof f);
      if (std::fread(f, 1, take, file_) != take) break;
      auto w = [&](int i) { return WORD(f[i] | f[i + 1] << 8); };
      auto d = [&](int i) { return DWORD(f[i] | f[i + 1] << 8 | f[i + 2] << 16 | uint32_t(f[i + 3]) << 24); };
      format_ = {w(0), w(2), d(4), d(8), w(12), w(14), 0};
      // Converters write PCM in the extensible header for some channel layouts: it is
      // plain PCM to the device.
      if (format_.wFormatTag == kWaveFormatExtensible && take == sizeof f &&
          std::memcmp(f + 24, kPcmSubFormat, sizeof kPcmSubFormat) == 0)
        format_.wFormatTag = WAVE_FORMAT_PCM;
      haveFormat = true;
      // The rest of the chunk, and the pad byte that keeps chunks on even offsets.
      if (fseeko(file_, off_t(size - take) + (size & 1), SEEK_CUR) != 0) break;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat || format_.nAvgBytesPerSec == 0) {
        return Refuse("no usable format before the data");
      }
      // Refused here, where the file is named, rather than by the device later on.
      if (!plat::SoundFormatIsPlayable(format_)) {
        return Refuse(UnplayableText(format_));
      }
      const long here = std::ftell(file_);
      dataOffset_ = uint32_t(here);
      // A size that runs past the end of the file (a cut file) stands for what is there,
      // and the sound is its whole frames: a partial one at the end of a cut file would
      // play as half a sample of noise.
      dataSize_ = uint32_t(std::min<int64_t>(size, std::max<int64_t>(0, int64_t(fileSize) - here)));
      dataSize_ -= dataSize_ % format_.nBlockAlign;
      duration_ = DurationMs(dataSize_, format_.nAvgBytesPerSec);
      return true;
    } else {
      if (fseeko(file_, off_t(size) + (size & 1), SEEK_CUR) != 0) break;
    }
    if (std::ftell(file_) >= fileSize) break;
  }
  Close();
  return false;
}

uint32_t TWaveFile3::Read(void* destination, uint32_t count) {
  auto* out = static_cast<char*>(destination);
  if (!ogg_) {
    if (!file_) return 0;
    long pos = std::ftell(file_);
    int64_t left = int64_t(dataOffset_) + dataSize_ - pos;
    if (left <= 0 || count == 0) return 0;
    size_t want = size_t(std::min<int64_t>(count, left));
    return uint32_t(std::fread(out, 1, want, file_));
  }
  if (!vorbisOpen_) return 0;
  if (leftCount_ < 0) {
    SoundError("oggbufBytesToCopy<0 File: " + fileName_, "mhl");
    return 0;
  }
  uint32_t delivered = 0;
  if (leftCount_ > 0) {
    uint32_t k = std::min<uint32_t>(count, uint32_t(leftCount_));
    std::memcpy(out, decodeBuffer_.data() + leftOffset_, k);
    leftOffset_ += int32_t(k);
    leftCount_ -= int32_t(k);
    delivered = k;
  }
  int holes = 0;
  while (delivered < count && !oggEnded_) {
    int section = 0;
    long got = ov_read(&vorbis_, decodeBuffer_.data(), int(decodeBuffer_.size()), 0, 2, 1, &section);
    if (got == OV_HOLE && ++holes <= kMaxHoles) continue;  // a gap in the data: decoding goes on after it
    if (got <= 0 || section >= playableLinks_) {
      // The end of the stream, damage the decoder cannot pass, or a link in another
      // format: the data ends here. Damage ends it for good: a rewind does not read
      // past it again.
      oggEnded_ = true;
      oggBroken_ = got < 0;
      break;
    }
    holes = 0;
    uint32_t k = std::min<uint32_t>(count - delivered, uint32_t(got));
    std::memcpy(out + delivered, decodeBuffer_.data(), k);
    delivered += k;
    leftOffset_ = int32_t(k);
    leftCount_ = int32_t(got - long(k));
  }
  delivered_ += delivered;
  return delivered;
}

void TWaveFile3::Close() {
  if (vorbisOpen_) {
    ov_clear(&vorbis_);  // closes the stream through the close callback
    vorbisOpen_ = false;
  }
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  leftOffset_ = leftCount_ = 0;
}

void TWaveFile3::Rewind() {
  if (ogg_) {
    if (!vorbisOpen_ || oggBroken_) return;
    leftOffset_ = leftCount_ = 0;
    delivered_ = 0;
    oggEnded_ = false;
    // To the first byte, not to a time: see LoadOgg.
    if (ov_raw_seek(&vorbis_, 0) != 0) oggEnded_ = oggBroken_ = true;
  } else if (file_) {
    std::fseek(file_, long(dataOffset_), SEEK_SET);
  }
}

bool TWaveFile3::IsAtStart() {
  if (ogg_ || !file_) return false;
  return std::ftell(file_) == long(dataOffset_);
}

bool TWaveFile3::IsEOF() {
  if (ogg_) {
    if (!vorbisOpen_) return true;
    // Measured in what was delivered: the decoder's raw file position reaches the length
    // of the stream while the last pages are still to be decoded, and its sample position
    // starts again in a link that repeats its serial number.
    return oggEnded_ || (playableFrames_ >= 0 && delivered_ >= uint64_t(playableFrames_) * format_.nBlockAlign);
  }
  if (!file_) return true;
  return std::ftell(file_) >= long(dataOffset_) + long(dataSize_);
}
