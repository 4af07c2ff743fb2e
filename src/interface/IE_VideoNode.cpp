/*
 * Ties polygon nodes to named 3D views of the global ViewPortList. SetViewport hides the old view
 * and keeps the index of the new one; Draw then places and renders that view at the node's screen
 * rectangle. The video node also hangs an end event on its view: at the clip's end the event calls
 * the node, which unbinds a clip that does not loop, and then runs its Lua code.
 */
#include "interface/IE_VideoNode.h"

#include "core/LuaMachine.h"
#include "platform/win/text.h"
#include "interface/IE_PropertyText.h"
#include "interface/IE_ViewPortList.h"
#include "interface/iTools.h"
#include "scene/MultiroleBRU.h"

namespace {
TViewRect ToViewRect(const TNodeRect& r) {
  return {float(r.left), float(r.top), float(r.right), float(r.bottom)};
}
}  // namespace

// ---------------------------------------------------------------- viewport node

void TViewportNode::SetViewport(const std::string& name) {
  // mode_ and loop_ are read while a new name is bound, so they have to be set first; with the
  // same name, a change to them does not reach the view.
  if (name == viewName_) return;
  viewName_ = name;
  if (!ViewPortList) return;
  ViewPortList->HideViewPort(viewIndex_);
  if (name.empty()) {
    viewIndex_ = -1;
    return;
  }
  viewIndex_ = ViewPortList->SetViewPort(name, ToViewRect(GetScreenRect()), loop_,
                                         mode_ == 0 ? TViewPortList::kHead : TViewPortList::kShip, 0, Visible());
}

void TViewportNode::Draw() {
  TPolygonNode::Draw();
  // A fading node shows its view only once it is (nearly) opaque.
  if (viewIndex_ >= 0 && ViewPortList && GetOpacity() > 0.99f)
    ViewPortList->SetViewPortRect(viewIndex_, ToViewRect(GetScreenRect()));
}

void TViewportNode::AssignTo(TSimpleNode* dest) {
  TPolygonNode::AssignTo(dest);
  // The cast is unchecked, so dest must be a viewport node. mode_ is copied first because
  // SetViewport reads it.
  auto* d = static_cast<TViewportNode*>(dest);
  d->mode_ = mode_;
  d->SetViewport(viewName_);
}

bool TViewportNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "LOOP") {
      loop_ = value == "1";
    } else if (keyword == "VIEWPORT") {
      mode_ = 0;
      SetViewport(value);
    } else if (keyword == "VIEWPORTSHIP") {
      mode_ = 1;
      SetViewport(value);
    } else {
      return TPolygonNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault("TViewportNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TViewportNode::GetProperty(const std::string& keyword, std::string& value) {
  try {
    return TPolygonNode::GetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TViewportNode.GetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
}

void TViewportNode::Free() {
  // The list keeps the view after the node is gone, so it has to be hidden here.
  SetViewport("");
  TPolygonNode::Free();
}

// ---------------------------------------------------------------- video node

const char* const kVideoNodeNoCallbackText = "VIDEOPLAYER Critical Error! Не указан параметр CALLBACK ";

HRESULT TVideoEndEvent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IClipEndEvent) {
    *out = static_cast<IClipEndEvent*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TVideoEndEvent::Event() {
  // The node goes first because it unbinds the ended clip; a script that binds the next clip would
  // otherwise have it taken away again.
  if (node_) node_->OnClipEnd();
  // The handler may have unbound the clip; the code is ours and stays.
  if (!code_.empty() && iTools) iTools->RunLuaCommand(code_);
}

TVideoNode::TVideoNode() : endEvent_(new TVideoEndEvent(this)) {
  endEvent_->SetCode("log(" + LuaQuote(W1251(kVideoNodeNoCallbackText)) + ")");
}

void TVideoNode::SetCallback(const std::string& text) {
  looping_ = text == "LOOP";
  // An empty text leaves no code either, but looping_ is then false and the clip is still unbound
  // at its end.
  endEvent_->SetCode(looping_ ? std::string() : text);
}

void TVideoNode::SetViewport(const std::string& name) {
  if (name == ViewName()) return;
  // Unbinding stops the clip; that stop is not the clip's end, so the event leaves the
  // view first.
  if (ViewIndex() >= 0 && ViewPortList)
    MultiroleBRUClass::SetVideoEvent(ViewPortList->GetViewPort(ViewIndex()), nullptr);
  TViewportNode::SetViewport(name);
  if (!name.empty() && ViewIndex() >= 0 && ViewPortList)
    MultiroleBRUClass::SetVideoEvent(ViewPortList->GetViewPort(ViewIndex()), endEvent_);
}

void TVideoNode::OnClipEnd() {
  if (looping_) return;
  // This clears the stored name too, so asking for the same clip again binds it anew instead of
  // being ignored as a repeat.
  PlayClip("");
  if (iTools) iTools->capOn = true;
}

bool TVideoNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "VIDEOCLIP") {
      mode_ = 0;
      PlayClip(value);
    } else if (keyword == "CALLBACK") {
      SetCallback(value);
    } else {
      return TViewportNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault("TVideoNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TVideoNode::GetProperty(const std::string& keyword, std::string& value) {
  try {
    if (keyword == "--") {
      value.clear();
      return true;
    }
    return TViewportNode::GetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TVideoNode.GetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
}

void TVideoNode::Free() {
  // Takes the event off the view while endEvent_ still exists. The base Free unbinds again, but
  // finds the name already empty and returns before it could use the null event.
  SetViewport("");
  if (endEvent_) {
    endEvent_->Detach();
    endEvent_->Free();
  }
  endEvent_ = nullptr;
  TViewportNode::Free();
}
