-- The pilot panel of the demo menu (the name field makes a pilot; the pilot's saves are
-- listed to load) and the briefing the flight leader gives before launch.

briefing = briefing or {}

-- The speakers of the dialogs: name, head (a 3D view of the interface) and duty.
local speakers = {
  leader = { "Flight Leader", "demo_head", "Wing commander" },
  ops = { "Station Ops", "demo_head", "Launch control" },
}

function getPersFace(pers, face)
  local s = speakers[pers] or { tostring(pers), "demo_head", "" }
  return s[1] .. "^" .. s[2] .. "^" .. s[3] .. "^"
end

-- The names a dialog line may hold in square brackets.
function DialogVar(name)
  if name == "pilot" then
    local n = engine_GetVar("playerSettings.PlayerName")
    if n == nil or n == "" then n = "Rookie" end
    return n
  end
  return ""
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

local function label(name, parent, left, top, width, size, click)
  engine_Desktop("insert", name, parent, "", "TLabelNode")
  update(name, "LEFT", left, "TOP", top, "WIDTH", width, "HEIGHT", size + 6, "FONTSIZE", size,
         "TEXTWIDTH", width, "TEXTHEIGHT", size + 6, "TEXTCOLOR", "FFF0F4FF", "TEXT", "", "VISIBLE", 1)
  if click then
    update(name, "ONMOUSECLICK", click, "ONMOUSEOVER", "set('TEXTCOLOR', 'FFFFE080')",
           "ONMOUSEOUT", "set('TEXTCOLOR', 'FFF0F4FF')")
  end
end

-- --- the briefing ---

local answers = 4

-- Shows the dialog state the engine gives ("NPCName=..^NPCDuty=..^..^Answer_1=..^").
function briefing_Show(state)
  if state == nil or state == "" then
    briefing.running = false
    update("BriefingPanel", "VISIBLE", 0)
    return
  end
  local fields = {}
  for item in string.gfind(state, "([^%^]*)%^") do
    local _, _, key, value = string.find(item, "^([^=]*)=(.*)$")
    if key then fields[key] = value end
  end
  update("BriefingSpeaker", "TEXT", (fields.NPCName or "") .. " - " .. (fields.NPCDuty or ""))
  update("BriefingCue", "TEXT", fields.NPCCue or "")
  for i = 1, answers do
    local text = fields["Answer_" .. i]
    update("BriefingAnswer" .. i, "TEXT", text and (i .. ". " .. text) or "", "VISIBLE", text and 1 or 0)
  end
  if fields.NPCHead and fields.NPCHead ~= "" then update("MenuHeadView", "VIEWPORT", fields.NPCHead) end
  briefing.running = true
  update("BriefingPanel", "VISIBLE", 1)
end

function briefing_Choose(i)
  if briefing.running then briefing_Show(engine_GetDialog(i)) end
end

function briefing_Start()
  engine_LoadDialog("briefing.txt", "leader", "face_leader")
  briefing_Show(engine_GetDialog(0))
end

function briefing_Build()
  engine_Desktop("insert", "BriefingPanel", "desktop", "", "TImageNode")
  update("BriefingPanel", "LEFT", 312, "TOP", 610, "WIDTH", 420, "HEIGHT", 150,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 0)
  label("BriefingSpeaker", "BriefingPanel", 10, 8, 400, 14)
  label("BriefingCue", "BriefingPanel", 10, 30, 400, 16)
  for i = 1, answers do
    label("BriefingAnswer" .. i, "BriefingPanel", 20, 56 + (i - 1) * 22, 390, 14, "briefing_Choose(" .. i .. ")")
  end
end

-- --- the pilot and the saves ---

pilot = pilot or { saves = {} }

-- Lists the saves of the current pilot, newest names last.
function pilot_Refresh()
  engine_Execute("playerSettings", "updateSaveNames")
  pilot_saves = nil
  engine_UpdateToScript("playerSettings.saves", "pilot_saves")
  pilot.saves = {}
  for id, save in pairs(pilot_saves or {}) do
    if type(save) == "table" then table.insert(pilot.saves, id) end
  end
  table.sort(pilot.saves)
  local name = engine_GetVar("playerSettings.PlayerName")
  update("PilotName", "TEXT", "Pilot: " .. ((name ~= nil and name ~= "") and name or "(none)"))
  for i = 1, 4 do
    local id = pilot.saves[table.getn(pilot.saves) - 4 + i]
    local place = id and pilot_saves[id] and pilot_saves[id].missionName or ""
    local text = id and ("Load " .. id .. (place ~= "" and (" - " .. string.sub(place, 1, 16)) or "")) or ""
    update("PilotSave" .. i, "TEXT", text, "VISIBLE", id and 1 or 0)
  end
end

-- The name field's Enter: a new pilot of that name (its profile folder is the name with
-- anything but letters, digits and "_" made "_"); the name of a pilot made before picks
-- that pilot again, with its saves.
function pilot_New(name)
  if type(name) ~= "string" or name == "" then return end
  local id = string.gsub(name, "[^%w_]", "_")
  engine_Execute("playerSettings", "updateProfileNames")
  if id ~= "default" and tostring(engine_IsVar("playerSettings.profiles." .. id)) == "1" then
    engine_Execute("player", "loadProfile", id)
  else
    engine_Execute("player", "newProfile", id, name)
  end
  pilot_Refresh()
end

function pilot_Load(i)
  local id = pilot.saves[table.getn(pilot.saves) - 4 + i]
  if id then engine_Execute("player", "load", id) end
end

function pilot_Build()
  engine_Desktop("insert", "PilotPanel", "desktop", "", "TImageNode")
  update("PilotPanel", "LEFT", 32, "TOP", 12, "WIDTH", 256, "HEIGHT", 122,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 1)
  label("PilotName", "PilotPanel", 10, 8, 236, 14)
  for i = 1, 4 do label("PilotSave" .. i, "PilotPanel", 10, 32 + (i - 1) * 22, 236, 14, "pilot_Load(" .. i .. ")") end
  update("MenuNameField", "ONENTER", "iMenu.playerName = EditText pilot_New(EditText)")
  pilot_Refresh()
end
