#include "platform/fonts/fontfiles.h"

#include <fontconfig/fontconfig.h>

#include "platform/win/paths.h"

namespace plat {

bool AddFontFile(const std::string& enginePath) {
  if (!FileExists(enginePath)) return false;
  std::string native = ResolvePath(enginePath);
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(native.c_str())) == FcTrue;
}

void RemoveFontFile(const std::string&) {
  // Application fonts end with the process; fontconfig removes them only all at once.
  FcConfigAppFontClear(nullptr);
}

}  // namespace plat
