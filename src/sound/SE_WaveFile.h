#pragma once
// Sound files: RIFF WAVE with PCM data, and Ogg Vorbis decoded to 16-bit PCM.
//
// A name resolves with one fixed rule: when the name with its last three characters
// replaced by "ogg" exists, that Ogg file is read instead, whatever the name's own
// extension and even when the named file exists too.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/sound/dsound.h"

class WaveFileBase {
 public:
  WaveFileBase() = default;
  virtual ~WaveFileBase() = default;
  WaveFileBase(const WaveFileBase&) = delete;
  WaveFileBase& operator=(const WaveFileBase&) = delete;

  virtual bool LoadHeader(const std::string& fileName) = 0;
  // Bytes delivered into `destination`, at most `count`.
  virtual uint32_t Read(void* destination, uint32_t count) = 0;
  virtual void Close() = 0;
  virtual void Rewind() = 0;
  virtual bool IsAtStart() = 0;
  virtual bool IsEOF() = 0;

  // The byte that sounds like nothing: 128 for 8-bit samples, else 0.
  uint8_t GetSilenceByte() const { return format_.wBitsPerSample == 8 ? 128 : 0; }
  uint32_t GetDataSize() const { return dataSize_; }
  const WAVEFORMATEX& GetFormat() const { return format_; }
  uint32_t GetDuration() const { return duration_; }
  const std::string& GetFileName() const { return fileName_; }
  // Why the last LoadHeader refused the file; empty when it did not say.
  const std::string& GetFailure() const { return failure_; }

 protected:
  std::string fileName_;
  uint32_t dataOffset_ = 0;
  uint32_t dataSize_ = 0;
  WAVEFORMATEX format_{};
  uint32_t duration_ = 0;
  std::string failure_;
};

class TWaveFile3 : public WaveFileBase {
 public:
  static constexpr uint32_t kDecodeBufferSize = 0x4000;

  TWaveFile3() = default;
  ~TWaveFile3() override;

  bool LoadHeader(const std::string& fileName) override;
  uint32_t Read(void* destination, uint32_t count) override;
  void Close() override;
  void Rewind() override;
  bool IsAtStart() override;
  bool IsEOF() override;

  bool IsOgg() const { return ogg_; }

 private:
  bool LoadOgg(const std::string& oggName);
  bool LoadWave(const std::string& name);
  // Reads the whole sound once and goes back to its start: the bytes a read delivers.
  uint64_t CountDeliveredBytes();
  // Logs the reason with the file's name, keeps it for GetFailure, closes: false.
  bool Refuse(const std::string& reason);

  bool ogg_ = false;
  std::FILE* file_ = nullptr;  // the RIFF WAVE file
  OggVorbis_File vorbis_{};
  bool vorbisOpen_ = false;
  // The decoder ran out (end of stream, or a read it could not recover from).
  bool oggEnded_ = false;
  // It ran out at damage: the stream stays ended, a rewind included.
  bool oggBroken_ = false;
  // Bytes delivered since the start of the sound.
  uint64_t delivered_ = 0;
  std::vector<char> decodeBuffer_;
  int32_t leftOffset_ = 0;
  int32_t leftCount_ = 0;
  // Of a chained Ogg file: the links from the first on that share its format, and
  // their frames.
  int playableLinks_ = 1;
  ogg_int64_t playableFrames_ = 0;
};

// The name with its last three characters replaced by "ogg".
std::string OggTwinName(const std::string& fileName);
// True when the file or its Ogg twin exists.
bool SoundFileExists(const std::string& fileName);
// Milliseconds; a missing file is a fatal error (and 0).
uint32_t SoundDuration(const std::string& fileName);
// Reports the decoder results that mean a broken stream; other results pass silently.
void CheckVorbisResult(int code);
// The same, naming the file in the report.
void CheckVorbisResult(int code, const std::string& fileName);
