#pragma once
// A reference to a node that scripts may delete: it subscribes to the node and drops it
// when the node ends; a node a script has deleted (waiting for the end of the frame) reads
// as none already. Cursors and variators hold their nodes this way.
#include "interface/IE_SimpleNode.h"

class TNodeLink final : public TEngineObject {
 public:
  TNodeLink() = default;
  ~TNodeLink() override { Set(nullptr); }

  void Set(TSimpleNode* node);
  // The node, or nullptr when none is bound or it has been deleted.
  TSimpleNode* Get() const { return node_ && !node_->IsReleased() ? node_ : nullptr; }
  template <class T>
  T* As() const {
    return dynamic_cast<T*>(Get());
  }

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

 private:
  TSimpleNode* node_ = nullptr;
};
