#pragma once
// Records what the error routine asks of its sink; installed for the life of the object.
#include <string>
#include <vector>

#include "core/EngineError.h"

class RecordingSink : public IErrorSink {
 public:
  struct Box {
    std::string text;
    std::string caption;
    UINT flags;
  };

  RecordingSink() { SetErrorSink(this); }
  ~RecordingSink() override { SetErrorSink(nullptr); }

  void ReleaseRenderDevice() override { events.push_back("release"); }
  void ShowBox(const std::string& text, const std::string& caption, UINT flags) override {
    boxes.push_back({text, caption, flags});
    events.push_back("box");
  }
  void Shutdown() override { events.push_back("shutdown"); }
  void EndProcess(int status) override { events.push_back("end:" + std::to_string(status)); }

  std::vector<Box> boxes;
  std::vector<std::string> events;
};
