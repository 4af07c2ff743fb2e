#pragma once
// Counters that game objects move as they are created and deleted, each with change-rate
// timers and a weighted load figure, summarised once at shutdown. Nothing reads the
// results; they stay in the counters.
#include <string>
#include <vector>

class TStatisticsTimer {
 public:
  TStatisticsTimer(std::string name, float periodMs) : name_(std::move(name)), period_(periodMs) {}
  void AddChanges(int n) { running_ += n; }
  void Tick(float dtMs);
  // Average changes per finished period; 0 before the first period ends.
  float AverageChanges() const;

  int last = 0;
  int totalChanges = 0;
  int periods = 0;

 private:
  friend class TStatisticCounter;
  std::string name_;
  float elapsed_ = 0;
  float period_;
  int running_ = 0;
};

class TStatisticCounter {
 public:
  TStatisticCounter(std::string name, float rateWeight, float valueWeight);
  void Inc();
  void Dec();
  void SetValue(int v);
  void Tick(float dtMs);
  void UpdateLoad();

  const std::string& Name() const { return name_; }
  int value = 0;
  int changes = 0;
  int increments = 0;
  int decrements = 0;
  float sum = 0;
  int maximum = 0;
  int average = 0;
  float valueWeight;
  float rateWeight;
  float load = 0;
  TStatisticsTimer changes1s{"changes1s", 1000};
  TStatisticsTimer changes10s{"changes10s", 10000};

 private:
  std::string name_;
};

class TStatictics {
 public:
  TStatictics();
  void IncCounter(TStatisticCounter& c) { c.Inc(); }
  void DecCounter(TStatisticCounter& c) { c.Dec(); }
  // Updates every counter's load; the total is not kept.
  void Summarize();

  TStatisticCounter gameAiCounter{"gameAiCounter", 150, 700};
  TStatisticCounter gameSpaceObjCounter{"gameSpaceObjCounter", 0, 100};
  TStatisticCounter gameBulletCounter{"gameBulletCounter", 100, 0};
  TStatisticCounter gameRocketCounter{"gameRocketCounter", 1000, 500};
  TStatisticCounter gameTaskCounter{"gameTaskCounter", 5, 0};
  std::vector<TStatisticCounter*> counters;
};

TStatictics& Statistics();
