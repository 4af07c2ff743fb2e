#pragma once
// Starting an effect from a text list that names its template and targets by their
// identifiers, and the event-condition lists every effect can carry.
#include <cstdint>
#include <string>
#include <vector>

class TBaseRenderUnit;

// The list: item 0 empty, item 1 the template's identifier, then the targets the
// template's class needs (units by identifier, helper names, numbers). The list is the
// spawner's to give: FXSpawn frees it on every path. The spawned copy, or nil.
TBaseRenderUnit* FXSpawn(std::vector<std::string>* list);

// A source of items for a condition entry.
class IEventConditionSource {
 public:
  virtual void Restart() = 0;
  // False at the end.
  virtual bool NextItem(void*& item) = 0;

 protected:
  ~IEventConditionSource() = default;
};

struct EventConditionEntry {
  IEventConditionSource* source = nullptr;
  bool (*condition)(void* item, intptr_t parameter) = nullptr;
  void (*action)(void* item, intptr_t parameter) = nullptr;
  intptr_t parameter = 0;
};

// Entries run in list order on every update of the effect that holds the list: for each
// item of the entry's source that meets the condition, the action runs. The lists start
// empty and nothing in the engine adds to them yet.
class EventConditionManagerClass {
 public:
  void Add(const EventConditionEntry& entry);
  void Remove(const EventConditionEntry& entry);
  void Process();
  size_t Count() const { return entries_.size(); }

 private:
  std::vector<EventConditionEntry> entries_;
};
