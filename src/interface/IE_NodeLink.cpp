#include "interface/IE_NodeLink.h"

void TNodeLink::Set(TSimpleNode* node) {
  if (node == node_) return;
  if (node_) {
    try {
      Unlink(node_);
    } catch (const SubscriberListError&) {
      // One side had dropped the link already; nothing else holds it.
    }
  }
  node_ = node;
  if (node_) Link(node_);
}

void TNodeLink::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && node_ && SameEngineObject(sender, node_)) node_ = nullptr;
  TEngineObject::Message(sender, code, param);
}
