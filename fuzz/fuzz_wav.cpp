// The sound-file reader on any bytes named as a WAVE file.
#include "sound_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsound::ReadThrough(fuzzsound::WriteInput(data, size, "input.wav"));
  return 0;
}
