/*
 * Carries out desktop commands on the node tree and keeps the frame, texture and version figures
 * of the interface. RunControlScript records the current control and runs its event text in Lua;
 * RunScript then takes that control as the target of commands that name none. Failed lookups go
 * through InterfaceError, which may write the tree before it reports. The global desktop, text
 * layer and Lua machine may each be absent, and the methods check for that.
 */
#include "interface/iTools.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "core/VarList.h"
#include "interface/DeskTop.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_TextLayer.h"
#include "render/RE_TextureManager.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"

TiTools* iTools = nullptr;

void InterfaceError(const std::string& message, int level) {
  if (iTools)
    iTools->InterfaceError(message, level);
  else
    EngineError(message, level >= 2 ? "mh" : "m");
}

void TiTools::FrameTick(float& frameMs) {
  ++frames_;
  accumulated_ += frameMs;
  // The excess over a second is dropped, not carried on: frames of 17 ms close the count at 59
  // frames, 1003 ms. The sum uses frame times before the cap, so fps follows real time.
  if (accumulated_ > 1000.0f) {
    fps = frames_;
    frames_ = 0;
    accumulated_ = 0;
    lastLostMs = lostMs;
    lostMs = 0;
  }
  // Runs after the reset above, so the loss of a frame that closes a second counts towards the
  // next one. With maxlag 1000, a frame of 1250 ms adds 250 to lostMs and goes on as 1000.
  if (capOn && frameMs > float(maxlag)) {
    lostMs += int(std::nearbyint(frameMs - float(maxlag)));
    frameMs = float(maxlag);
  }
}

#ifndef VANTREL_FILE_VERSION
#define VANTREL_FILE_VERSION ""
#endif

void TiTools::ReadVersion(const char* embedded) {
  version_.clear();
  if (embedded) version_ = embedded;
}

void TiTools::ReadVersion() { ReadVersion(VANTREL_FILE_VERSION); }

int TiTools::GetLineWidth(const std::string& text, float size) const {
  if (!TextLayer) return 0;
  return int(std::nearbyint(TextLayer->GetLineWidth(text, size)));
}

namespace {
// Textures are told apart by GetSelf, not by the ITeskTexture pointer, so image nodes that share
// one add to the repeats and not to the bytes.
void CountTextures(TSimpleNode* node, std::vector<const void*>& seen, int64_t& bytes, int& repeats) {
  if (auto* image = dynamic_cast<TImageNode*>(node)) {
    if (ITeskTexture* t = image->Texture()) {
      const void* self = t->GetSelf();
      bool met = false;
      for (const void* s : seen) met = met || s == self;
      if (met) {
        ++repeats;
      } else {
        seen.push_back(self);
        // An estimate at 4 bytes a pixel whatever the format: 256 by 128 counts as 131072. A
        // texture without a description is still counted, with no bytes.
        if (const D3DSURFACE_DESC* d = t->GetDesc()) bytes += int64_t(d->Width) * int64_t(d->Height) * 4;
      }
    }
  }
  for (int i = 0; i < node->ChildCount(); ++i) CountTextures(node->GetChild(i), seen, bytes, repeats);
}
}  // namespace

int64_t TiTools::CountTextureMemory() {
  seenTextures_.clear();
  int64_t bytes = 0;
  textureRepeats = 0;
  if (DeskTop) CountTextures(DeskTop, seenTextures_, bytes, textureRepeats);
  textureCount = int(seenTextures_.size());
  return bytes;
}

void TiTools::OnSoundError(const std::string& text) { EngineError(text, ""); }

bool TiTools::IsDoubleClick() const { return DeskTop && DeskTop->doubleClick; }
uint8_t TiTools::GetModifierKeys() const { return DeskTop ? DeskTop->modifiers : 0; }

void TiTools::RunLuaCommand(const std::string& text) {
  if (LuaMachine) LuaMachine->RunCommand(text);
}

void TiTools::RunControlScript(const std::string& controlName, const std::string& text) {
  // Set before the Lua check, so the current control changes even when no script can run.
  currentControl_ = controlName;
  if (!LuaMachine || !LuaMachine->State()) return;
  // Through the C API, so no name can break the script, and raw, so no guard on the
  // globals can raise through the command that runs the event.
  SetScriptGlobal("slf", controlName);
  LuaMachine->RunCommand(text);
}

void TiTools::InterfaceError(const std::string& message, int level) {
  dumpFilter = 0;
  // The dump is the whole tree, written and synced: a script that misses a node every
  // frame must not write one every frame. One a second shows the tree all the same.
  const uint32_t now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps round. treeDumped_ lets the
  // first error write the tree whatever the clock reads.
  if (DeskTop && (!treeDumped_ || now - lastTreeDump_ >= kTreeDumpIntervalMs)) {
    // Both marks are set before the write, so an error raised while the tree is being written does
    // not start a second dump.
    treeDumped_ = true;
    lastTreeDump_ = now;
    DeskTop->WriteTree("ALL");
  }
  EngineError(message, level >= 2 ? "mh" : "m");
}

// The word count picks the form first: one word calls a method, two set a property unless the
// first is "delete", and longer commands go by their first word. So "update" with only a name is
// taken as a property of the current control.
void TiTools::RunScript(const std::vector<std::string>& w, uint8_t& outFlag) {
  outFlag = 0;
  if (w.empty()) return;
  try {
    if (!DeskTop) throw EngineFault("no desktop");
    TDeskTop& desk = *DeskTop;
    const size_t n = w.size();
    if (n == 1) {
      const size_t sep = w[0].find("::");
      if (sep != std::string::npos) {
        const std::string p = w[0].substr(0, sep), r = w[0].substr(sep + 2);
        if (plat::Cp1251UpperStr(p) == "INHERITED") {
          auto* control = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, currentControl_, true));
          if (!control) {
            InterfaceError("TDesktop.RunScript fault. 2", 1);
            return;
          }
          if (!control->Pattern()) throw EngineFault("the current control has no pattern");
          std::string text;
          // The text comes from the pattern but runs on the current control. A property the
          // pattern cannot supply is passed over without a report.
          if (control->Pattern()->GetPropertyText(r, text)) control->RunScript(text);
        } else {
          auto* node = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, p, true));
          if (!node) {
            InterfaceError("TDesktop.RunScript fault. 3", 1);
            return;
          }
          node->CallMethod(r);
        }
      } else {
        auto* control = dynamic_cast<TScriptNode*>(desk.GetChild(outFlag, currentControl_, true));
        if (!control) {
          InterfaceError("TDesktop.RunScript fault. 1", 1);
          return;
        }
        control->CallMethod(w[0]);
      }
      return;
    }
    if (n == 2 && w[0] != "delete") {
      const size_t sep = w[0].find("::");
      // "Panel::TEXT" sets TEXT on Panel, while plain "TEXT" sets it on the current control.
      const std::string control = sep == std::string::npos ? currentControl_ : w[0].substr(0, sep);
      const std::string keyword = sep == std::string::npos ? w[0] : w[0].substr(sep + 2);
      TSimpleNode* node = desk.GetChild(outFlag, control, true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 4", 1);
        return;
      }
      node->SetPropertyText(keyword, w[1]);
      return;
    }
    // At least two words are present from here on, so w[1] can be read without a check.
    if (w[0] == "delete") {
      TSimpleNode* node = desk.GetChild(outFlag, w[1], true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 5", 1);
        return;
      }
      // The desktop is the whole interface: releasing it would leave every screen and
      // the program's own references to it dangling.
      if (node == &desk) {
        InterfaceError("TDesktop.RunScript fault. The desktop cannot be deleted: " + w[1], 1);
        return;
      }
      node->Release();
      return;
    }
    if (w[0] == "update") {
      TSimpleNode* node = desk.GetChild(outFlag, w[1], true);
      if (!node) {
        InterfaceError("TDesktop.RunScript fault. 6", 1);
        return;
      }
      for (size_t i = 2; i < n; i += 2) {
        // Pairs before the odd keyword have already been applied when this throws.
        if (i + 1 >= n) throw EngineFault("a keyword without a value");
        node->SetPropertyText(w[i], w[i + 1]);
      }
      return;
    }
    if (w[0] == "insert") {
      if (n < 3) throw EngineFault("insert needs a name and a parent");
      TSimpleNode* parent = desk.GetChild(outFlag, w[2], true);
      if (!parent) {
        InterfaceError("TDesktop.RunScript fault. 7", 1);
        return;
      }
      int failed = 0;
      // A name already found under the parent ends the command quietly, so a repeated insert adds
      // no second node.
      if (parent->ChildByName(w[1], false, failed)) return;
      TSimpleNode* node = TSimpleNode::NewNode(n > 4 ? w[4] : "TMegaButton");
      node->SetParent(parent);
      // An empty fourth word means no pattern, which lets a command name a class in the fifth word
      // without one.
      if (n > 3 && !w[3].empty()) {
        TSimpleNode* pattern = desk.GetChild(outFlag, w[3], true);
        if (!pattern) {
          // The parent does not list the node until AddChild, so a failure here must detach and
          // free it by hand.
          node->SetParent(nullptr);
          node->Free();
          InterfaceError("TDesktop.RunScript fault. 8", 1);
          return;
        }
        try {
          pattern->AssignTo(node);
        } catch (...) {
          node->SetParent(nullptr);  // never attached
          node->Free();
          throw;
        }
        node->SetPattern(pattern);
      }
      // The name is set after AssignTo, so the command's name stands whatever the pattern has
      // copied.
      node->SetName(w[1]);
      parent->AddChild(node, false);
      return;
    }
    EngineError("TiTools.RunScript fault - incorrect command: " + w[0], "m");
  } catch (const std::exception& e) {
    // The box keeps its fixed text; what went wrong goes to the engine log for the modder.
    if (FastLogClass* log = EngineLogOrNull()) log->Add("TiTools.RunScript: " + w[0] + ": " + e.what());
    EngineError("TiTools.RunScript fault. Unknow error. Script: " + w[0], "m");
  }
}
