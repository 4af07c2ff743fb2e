/*
 * Lets code measure how long its work takes and how often it runs, through interfaces that hide
 * the counter objects. A measurement is a pair of calls: Start writes a stamp into the caller's
 * variable, and Stop takes that stamp back and adds the difference to the counter. The set object
 * owns its counters and gives them out by fixed position, so pointers from its getters are good
 * only until its Free.
 */
#pragma once
// Named performance counters by which effect code times itself.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"

// {88B9BB14-D9F4-4B6F-B4F2-802A05404CFF}
constexpr GUID IID_IPerfomanceCounter = {0x88B9BB14, 0xD9F4, 0x4B6F, {0xB4, 0xF2, 0x80, 0x2A, 0x05, 0x40, 0x4C, 0xFF}};
// {7B505F8B-ADE9-4903-AD88-8B51EA5599E8}
constexpr GUID IID_IDebugOps = {0x7B505F8B, 0xADE9, 0x4903, {0xAD, 0x88, 0x8B, 0x51, 0xEA, 0x55, 0x99, 0xE8}};

class IPerfomanceCounter : public virtual IEngineObject {
 public:
  virtual void Reset() = 0;
  // Because the stamp belongs to the caller, overlapping measurements on one counter work as long
  // as each has its own variable.
  virtual void Start(int64_t& stamp) = 0;
  // Adds the microseconds since the stamp and counts one call.
  virtual void Stop(int64_t stamp) = 0;
  // The sum since the last Reset, not an average per call.
  virtual float GetTime() = 0;
  // One line to the engine log: name, calls, frame number and the time.
  virtual void Dump() = 0;

 protected:
  // Protected and not virtual, so a counter cannot be deleted through this interface; its life
  // ends through the engine object's Free.
  ~IPerfomanceCounter() = default;
};

class PerfomanceCounterClass : public TEngineObject, public IPerfomanceCounter {
 public:
  explicit PerfomanceCounterClass(std::string name) : name_(std::move(name)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Reset() override;
  void Start(int64_t& stamp) override;
  void Stop(int64_t stamp) override;
  float GetTime() override { return time_; }
  void Dump() override;
  std::string DumpLine() const;

  const std::string& Name() const { return name_; }
  int32_t Calls() const { return calls_; }

 private:
  std::string name_;
  // A float holds whole microseconds exactly up to 16,777,216, about 16.8 seconds of summed time;
  // above that the sum is rounded.
  float time_ = 0;  // microseconds
  int32_t calls_ = 0;
};

class IDebugOps : public virtual IEngineObject {
 public:
  virtual IPerfomanceCounter* GetBulletsPC() = 0;
  virtual IPerfomanceCounter* GetJetsPC() = 0;
  virtual IPerfomanceCounter* GetParticlesPC() = 0;
  virtual IPerfomanceCounter* GetBurstPC() = 0;
  virtual IPerfomanceCounter* GetShieldsPC() = 0;
  virtual IPerfomanceCounter* GetGlowPC() = 0;

 protected:
  ~IDebugOps() = default;
};

class DebugOpsClass : public TEngineObject, public IDebugOps {
 public:
  DebugOpsClass();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  // The positions here and below follow the name list in the constructor; a change in one needs
  // the same change in the other.
  IPerfomanceCounter* GetBulletsPC() override { return counters_[0]; }
  IPerfomanceCounter* GetJetsPC() override { return counters_[1]; }
  IPerfomanceCounter* GetParticlesPC() override { return counters_[2]; }
  IPerfomanceCounter* GetBurstPC() override { return counters_[3]; }
  IPerfomanceCounter* GetShieldsPC() override { return counters_[4]; }
  IPerfomanceCounter* GetGlowPC() override { return counters_[5]; }
  // Not part of IDebugOps, so callers need the class itself, as DebugOps() returns it.
  IPerfomanceCounter* GetSoundsPC() { return counters_[15]; }

  const std::vector<PerfomanceCounterClass*>& Counters() const { return counters_; }

 private:
  std::vector<PerfomanceCounterClass*> counters_;
};

// The one set of counters, made at program start and kept to its end.
DebugOpsClass& DebugOps();
