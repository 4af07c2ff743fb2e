#include "interface/DeskTop.h"

#include <algorithm>

#include "interface/Console.h"
#include "scene/EngineClass.h"

TDeskTop* DeskTop = nullptr;

void TDeskTop::TickAll(int frameMs) {
  // The desktop hands on at most 100 ms, so a long stall does not jump the interface.
  Console().Tick(float(std::min(frameMs, 100)));
}

void TDeskTop::Paint() {
  if (!painting) return;
  if (standAloneFrame && TEngine) {
    TEngine->BeginScene();
    TEngine->ClearTarget();
    TEngine->ClearZBuffer();
    TEngine->EndScene();
    TEngine->Present();
  }
}
