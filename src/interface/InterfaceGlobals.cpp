#include "interface/InterfaceGlobals.h"

#include "core/ClassManager.h"
#include "interface/IE_EditNode.h"
#include "interface/IE_HudClasses.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_Nodes.h"
#include "interface/IE_ShipSteering.h"
#include "interface/IE_SysColors.h"
#include "interface/IE_Variators.h"
#include "interface/IE_VideoNode.h"
#include "interface/IE_ViewPortList.h"
#include "interface/TitleNodes.h"
#include "interface/iTools.h"

namespace {
// Constant-initialised, so an installer running at static initialisation in another unit
// never finds it not yet made.
HudClassRegistrar g_hudClasses = nullptr;
}  // namespace

void SetHudClassRegistrar(HudClassRegistrar registrar) { g_hudClasses = registrar; }

void InitInterfaceGlobals() {
  if (!ViewPortList) ViewPortList = new TViewPortList;
  SysColorTable();
  // The ship controller lives for the whole run; the game installs its maker.
  if (!ShipSteering)
    if (ShipSteeringMaker make = GetShipSteeringMaker()) ShipSteering = make();
  if (!iTools) iTools = new TiTools;
  // The node classes scripts may create by name; the registry keeps the first entry of
  // a name, so a second call changes nothing.
  TClassRegistration<THotKeyNode> hotKeyNode("THotKeyNode");
  // The in-flight display's thirteen, in their fixed order, before the other node classes.
  if (g_hudClasses) g_hudClasses();
  TClassRegistration<TImageNode> imageNode("TImageNode");
  TClassRegistration<TLabelNode> labelNode("TLabelNode");
  TClassRegistration<TViewportNode> viewportNode("TViewportNode");
  TClassRegistration<TVideoNode> videoNode("TVideoNode");
  TClassRegistration<TEditNode> editNode("TEditNode");
  TClassRegistration<TMegaButton> megaButton("TMegaButton");
  TClassRegistration<TTestPoint> testPoint("TTestPoint");
  RegisterVariatorClasses();
  RegisterTitleNodeClasses();
}
