// The model reader against arbitrary bytes: a broken file must end in a reported error,
// never in a crash, a hang or a read outside the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "render/CM_Tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzinput::WriteInput(data, size, "model.cm");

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
  return 0;
}
