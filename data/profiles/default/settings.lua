-- object "playerSettings"
return {
  ["PlayerName"] = "",
  ["curSave"] = "",
  ["engineType"] = "TPlayerSettings",
  ["newSaveData"] = {
    ["engineType"] = "TSavedGame",
    ["intermission"] = "0",
    ["mission"] = "0",
    ["missionDescription"] = "",
    ["missionId"] = "",
    ["missionName"] = "",
    ["name"] = "",
  },
  ["numberSaves"] = "0",
  ["profiles"] = {
    ["engineType"] = "TBaseGameObjectList",
  },
  ["saves"] = {
    ["engineType"] = "TBaseGameObjectList",
  },
  ["userData"] = {
    ["engineType"] = "TBaseGameObjectList",
  },
}
