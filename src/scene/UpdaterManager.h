#pragma once
// The one updater manager of the program. Objects that want time outside the tree walk
// register here; the manager files them by their exact class and ticks each list its own
// way: general objects and morphed characters in fixed 20 ms steps, bullets, interface
// scenes and key animations once a frame with the whole frame time.
#include <cstdint>
#include <string>

#include "render/RE_Updaters.h"

class UpdaterManagerClass : public TEngineObject, public IUpdater {
 public:
  // With an engine the manager and the engine subscribe to each other.
  explicit UpdaterManagerClass(IEngineObject* engine = nullptr);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Filed by the exact class of the client's object; a subclass of a listed class is a
  // general client.
  void AddClient(IUpdatableInterface* client) override;
  void RemoveClient(IUpdatableInterface* client) override;
  bool HasClient(IUpdatableInterface* client) override;
  // Every list in turn; each writes `steps`. The result is the sum of their counts.
  int32_t Update(float milliseconds, int32_t* steps) override;
  // Frees the five lists (each reports clients still in it).
  void Free() override;

  enum List { kGeneral, kBullets, kScenes, kMorphed, kKeyAnimations, kListCount };
  UpdaterClass* GetList(List list) const { return lists_[list]; }
  // The list a client of this class name goes to.
  static List ListForClass(const std::string& className);

 protected:
  ~UpdaterManagerClass() override = default;

 private:
  UpdaterClass* lists_[kListCount] = {};
};

// The global manager every registrant uses and the core's tick updates; nullptr before
// CreateUpdaterManager and after FreeUpdaterManager.
extern IUpdater* UpdaterManager;
// Makes the manager once, at program start (later calls return the same one).
IUpdater* CreateUpdaterManager();
// Ends the manager (tests, and the end of the program once every client has gone).
void FreeUpdaterManager();
// The manager, made on first use, for registrants.
inline IUpdater* GetUpdaterManager() { return UpdaterManager ? UpdaterManager : CreateUpdaterManager(); }
