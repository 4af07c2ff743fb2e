// The sound-file reader on Ogg files whose pages carry correct checksums. A mutated byte
// inside a page breaks its checksum and the container drops the page before the Vorbis
// decoder sees it; here every whole page gets its checksum set again (in the mutator,
// so the kept inputs and the inputs that fail are files as they are read, and once more
// on the way in for the seeds), and the damage reaches the decoder and the seeks.
#include <cstring>
#include <vector>

#include "sound_file_input.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// The container's checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit first,
// no initial or final inversion, over the page with its checksum field as zeros.
uint32_t PageChecksum(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t(i >= 22 && i < 26 ? 0 : page[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Sets the checksum of every whole page the bytes hold; bytes between pages stay as
// they are (the container skips them looking for the next page).
void RepairPageChecksums(uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 27 <= size) {
    if (std::memcmp(data + at, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const size_t segments = data[at + 26];
    const size_t header = 27 + segments;
    size_t body = 0;
    if (at + header <= size)
      for (size_t i = 0; i < segments; ++i) body += data[at + 27 + i];
    if (at + header > size || body > size - at - header) {
      ++at;
      continue;
    }
    const uint32_t crc = PageChecksum(data + at, header + body);
    for (int i = 0; i < 4; ++i) data[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
    at += header + body;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  RepairPageChecksums(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  RepairPageChecksums(bytes.data(), bytes.size());
  fuzzsound::ReadThrough(fuzzsound::WriteInput(bytes.data(), bytes.size(), "input.ogg"));
  return 0;
}
