#pragma once
// The interface's named 3D views: each is a scene root of its own drawn into a viewport
// entry of its own through a camera of its own. Nodes bind to a view by name; a view,
// once made, lives as long as the list, and asking again for a name gives the same view.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CameraClass;
class TBaseRenderUnit;

struct TViewRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class TViewPortList {
 public:
  // View kinds: a head, an item, a ship preview, and the empty view of a clip node.
  static constexpr int32_t kHead = 0, kItem = 1, kShip = 2, kVideo = 3;
  static constexpr float kFieldOfView = 75.0f;

  TViewPortList();
  ~TViewPortList();
  TViewPortList(const TViewPortList&) = delete;
  TViewPortList& operator=(const TViewPortList&) = delete;

  // Makes the view on first use, then places it (interface units of a 1024 x 768
  // screen) and shows or hides it. The index of the view.
  int32_t SetViewPort(const std::string& name, const TViewRect& rect, bool loop, int32_t kind, int32_t objectKind,
                      bool visible);
  // Places the view and draws its scene at once; a negative index does nothing.
  void SetViewPortRect(int32_t index, const TViewRect& rect);
  // A negative index does nothing.
  void HideViewPort(int32_t index);
  // Makes a hidden view ahead of use in a one-unit square: object word "self" or "ext",
  // class word "head", "item", "ship" or "video". A wrong word is fatal, the object
  // word's first.
  void PreloadMesh(const std::string& name, const std::string& objectWord, const std::string& classWord);
  // Kills every view with a direct child whose name holds the object kind's prefix
  // ("vpSelf_" for 0, "vpExt_" for 1); the views stay listed.
  void ClearViews(int32_t objectKind);
  // By the name the view was made with: a ship preview renames its unit after the model.
  int32_t IndexOf(const std::string& name) const;
  // An index outside the list is fatal.
  TBaseRenderUnit* GetViewPort(int32_t index) const;
  int32_t Count() const { return int32_t(views_.size()); }

 private:
  std::vector<TBaseRenderUnit*> views_;
  // Each view's name, beside its unit.
  std::vector<std::string> names_;
  // The views' cameras; the viewport table refers to them, so they live with the list.
  std::vector<std::unique_ptr<CameraClass>> cameras_;
};

// Made by InitInterfaceGlobals; nullptr before.
extern TViewPortList* ViewPortList;
