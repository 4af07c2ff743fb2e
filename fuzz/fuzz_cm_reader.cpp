// The model reader against arbitrary bytes: a broken file must end in a reported error,
// never in a crash, a hang or a read outside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/EngineError.h"
#include "render/CM_Tree.h"

namespace {

// Reports return to the reader, which then stops loading; nothing is shown.
class QuietSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {}
  void ShowBox(const std::string&, const std::string&, UINT) override {}
  void Shutdown() override {}
  void EndProcess(int) override {}
};

std::string ScratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_cm_reader_" + std::to_string(::getpid()) + ".cm";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  static const std::string path = ScratchFile();
  SetErrorSink(&sink);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  CMTreeClass* tree = CMTreeClass::Create();
  if (tree->LoadFromFile(path)) {
    // Walk what was loaded the way the builders do.
    for (const CMObjectRecord& o : tree->Objects()) {
      volatile float sink2 = 0;
      for (uint32_t i : o.indices) sink2 = sink2 + o.vertices[i].x;
      if (o.materials)
        for (const CMMaterialRecord& m : *o.materials)
          for (uint32_t i : m.indices) sink2 = sink2 + o.vertices[i].y;
    }
  }
  tree->Free();
  std::remove(path.c_str());
  return 0;
}
