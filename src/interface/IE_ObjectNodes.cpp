/*
 * Ties an interface node to an engine object and turns a node at a steady speed. The binding is a
 * subscription: SetObject links the node, and the object's end comes back through Message, which
 * releases, renames and disables the node. BindById resolves a textual identifier and hands the
 * result to SetObject. Angle and scale setters invalidate, so dependent geometry is rebuilt.
 */
#include "interface/IE_ObjectNodes.h"

#include <exception>

#include "core/ObjectIds.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"

// ---------------------------------------------------------------- TObjectNode

void TObjectNode::SetObject(IEngineObject* object) {
  // Binding the current object again returns early, which keeps the node from linking to it twice.
  if (SameEngineObject(object, object_) || (!object && !object_)) return;
  if (object_) {
    try {
      Unlink(object_);
    } catch (const SubscriberListError&) {
      // One side already dropped the other (the object went away first).
    }
  }
  object_ = object;
  if (object_) Link(object_);
}

void TObjectNode::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if ((code == EM_SENDER_IS_NO_LONGER_EXISTS || code == 3) && object_ && SameEngineObject(sender, object_)) {
    Release();
    SetName("deleted_" + Name());
    SetEnabled(false);
    // The pointer is dropped without Unlink because the object is going away; a later SetObject
    // then has nothing to unlink.
    object_ = nullptr;
  }
  THotKeyNode::Message(sender, code, param);
}

void TObjectNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TObjectNode>(*this, dest);
  TFlashNode::AssignTo(dest);
  // SetObject gives the copy its own link to the object, not just the pointer.
  d->SetObject(object_);
}

// The object is found by its identifier in the live-object table, never by an address.
void TObjectNode::BindById(const std::string& value) {
  const uint32_t id = uint32_t(NodeIntValue(value));
  // An unbound node compares as 0, so the value 0 is refused on it like a repeated identifier.
  const uint32_t bound = object_ ? object_->GetSelf()->ObjectId() : 0;
  if (id == bound) {
    InterfaceError("TObjectNode.SetProperty: Try to create double ActiveHelper by name " + Name(), 2);
    return;
  }
  auto* object = FindById<TEngineObject>(id);
  if (!object || object->IsReleased()) {
    InterfaceError("TActiveHelper.SetProperty: ( iobj as IEngineObject) = nil", 2);
    return;
  }
  SetObject(object);
}

bool TObjectNode::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword == "--") return true;
  if (keyword != "OBJPOINTER") return TFlashNode::SetProperty(keyword, value);
  try {
    // Refusals inside BindById are reported there and still end in true; an exception gives false.
    BindById(value);
  } catch (const std::exception&) {
    NodePropertyFault("TObjectNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TObjectNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "--") {
    value.clear();
    return true;
  }
  return TFlashNode::GetProperty(keyword, value);
}

// ---------------------------------------------------------------- TTransformNode

void TTransformNode::SetAngle(float a) {
  angle_ = a;
  Invalidate(true);
}

void TTransformNode::SetScale(float s) {
  scale_ = s;
  Invalidate(true);
}

void TTransformNode::Tick(int dt) {
  TObjectNode::Tick(dt);
  // With dt in milliseconds, 1.57 radians per second over 20 ms adds 0.0314. The sum is not
  // wrapped to one turn.
  if (Ticked() && rotation_ != 0) SetAngle(angle_ + rotation_ * float(dt) / 1000.0f);
}

void TTransformNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TTransformNode>(*this, dest);
  TObjectNode::AssignTo(dest);
  d->SetAngle(angle_);
  d->rotation_ = rotation_;
  d->scale_ = scale_;
}

bool TTransformNode::SetProperty(const std::string& keyword, const std::string& value) {
  // ROTATION is a whole number of hundredths of a radian per second, so 157 gives 1.57.
  try {
    if (keyword == "ANGLE") SetAngle(NodeFloatValue(value));
    else if (keyword == "ROTATION") rotation_ = float(NodeIntValue(value)) / 100.0f;
    else if (keyword == "SCALE") SetScale(NodeFloatValue(value));
    else return TObjectNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TTransformNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TTransformNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "ANGLE") value = NodeFloatText(angle_);
  else if (keyword == "SCALE") value = NodeFloatText(scale_);
  else return TObjectNode::GetProperty(keyword, value);
  return true;
}
