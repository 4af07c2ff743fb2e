#include "interface/InterfaceGlobals.h"

#include "interface/iTools.h"

void InitInterfaceGlobals() {
  if (!iTools) iTools = new TiTools;
}
