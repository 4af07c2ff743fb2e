#include "interface/InterfaceGlobals.h"

#include "core/ClassManager.h"
#include "interface/IE_EditNode.h"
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
