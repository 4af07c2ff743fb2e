-- The player's wingmen and the orders he gives them. Once the fleet's three wingmen and
-- the player ship are placed, the wingmen take the follower model and join the player's
-- followers; F1 to F4 and F6 give the five orders, and the command panel at the bottom left
-- shows each order's name, greyed with a growing bar while it cools down.
iFollowers = iFollowers or {
  wingmen = { "demo_wing_1", "demo_wing_2", "demo_wing_3" },
  -- The orders in the panel's order: key, caption and cool-down in seconds.
  orders = {
    { "attackMyTarget", "F1", "Attack my target", 4 },
    { "attackMyAttacker", "F2", "Attack my attacker", 4 },
    { "rocketShot", "F3", "Rocket at my target", 8 },
    { "guardMe", "F4", "Guard me", 2 },
    { "escape", "F6", "Fall back", 6 },
  },
  -- How close an attacking wingman flies to its target, how close it guards the player
  -- ship and how far it falls back.
  attack_distance = 80, rocket_distance = 350, guard_distance = 100, escape_distance = 600,
  joined = false,
}

local function path_of(name) return "obj." .. name end

local function placed(name)
  local path = path_of(name)
  return tostring(engine_IsVar(path)) == "1" and engine_GetVar(path .. ".ph") ~= "0"
end

-- The engine asks followers.commands[order](wingman, target) for each follower.
followers = followers or {}
followers.commands = followers.commands or {}

local function order(wingman, what, target, distance)
  if not placed(wingman) or tostring(engine_IsVar(path_of(target))) ~= "1" then return end
  engine_PhCommand(path_of(wingman), "followToObj", "order " .. what, target, distance, "", "1")
  log("followers: " .. wingman .. " " .. what .. " " .. target)
end

function followers.commands.attackMyTarget(wingman, target)
  order(wingman, "attacks", target, iFollowers.attack_distance)
end

function followers.commands.attackMyAttacker(wingman, target)
  order(wingman, "attacks", target, iFollowers.attack_distance)
end

function followers.commands.rocketShot(wingman, target)
  order(wingman, "takes aim at", target, iFollowers.rocket_distance)
end

function followers.commands.guardMe(wingman, target)
  order(wingman, "guards", target, iFollowers.guard_distance)
end

function followers.commands.escape(wingman, target)
  order(wingman, "falls back to", target, iFollowers.escape_distance)
end

function iFollowers.Send(name)
  engine_Execute("player.followers", "sendCommand", name)
end

local function insert(name, parent, class)
  engine_Desktop("insert", name, parent, "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

function iFollowers.BuildPanel()
  local rows = table.getn(iFollowers.orders)
  insert("CommandPanel", "desktop", "TCommandPanel")
  update("CommandPanel", "LEFT", 12, "TOP", 430, "WIDTH", 190, "HEIGHT", 8 + rows * 22, "COLOR", "60000000",
         "FRAMECOLOR", "A040FF70", "ENABLED", 0, "BARMAXWIDTH", 174, "BARCOLOR", "C040FF70",
         "TEXTENABLECOLOR", "FF40FF70", "TEXTDISABLECOLOR", "FF707070")
  for i, o in ipairs(iFollowers.orders) do
    local label = "Command_" .. o[1]
    local top = 4 + (i - 1) * 22
    insert(label, "CommandPanel", "TLabelNode")
    update(label, "LEFT", 8, "TOP", top, "WIDTH", 174, "HEIGHT", 16, "COLOR", "00000000", "FRAMECOLOR", "00000000",
           "FONTSIZE", 12, "TEXTWIDTH", 174, "TEXTHEIGHT", 16, "TEXTCOLOR", "FF40FF70",
           "TEXT", o[2] .. "  " .. o[3], "ENABLED", 0)
    insert(label .. "_bar", "CommandPanel", "TImageNode")
    update(label .. "_bar", "LEFT", 8, "TOP", top + 17, "WIDTH", 0, "HEIGHT", 3, "COLOR", "C040FF70",
           "FRAMECOLOR", "00000000", "ENABLED", 0)
    insert("CommandKey_" .. o[1], "desktop", "THotKeyNode")
    update("CommandKey_" .. o[1], "HOTKEY", o[2], "ONKEYDOWN", "iFollowers.Send('" .. o[1] .. "')")
  end
end

-- The orders' cool-downs, then the panel.
local followersBeforeBuild = iHud.Build
function iHud.Build()
  followersBeforeBuild()
  for _, o in ipairs(iFollowers.orders) do engine_SetVar("bal.f_" .. o[1] .. "Delay", tostring(o[4])) end
  iFollowers.BuildPanel()
end

-- The wingmen join once they and the player ship are in the world; a wingman that is gone
-- leaves the followers by itself at the next order.
function iFollowers.Tick()
  if iFollowers.joined then return end
  local own = type(demo_player) == "table" and demo_player.name
  if not own or not placed(own) then return end
  for _, name in ipairs(iFollowers.wingmen) do
    if not placed(name) then return end
  end
  iFollowers.joined = true
  for _, name in ipairs(iFollowers.wingmen) do
    engine_SetVar(path_of(name) .. ".ai_model", "follower")
    engine_Execute("player.followers", "addFollower", name)
  end
end

local followersBeforeTick = obj_Tick
function obj_Tick(ms)
  if followersBeforeTick then followersBeforeTick(ms) end
  iFollowers.Tick()
end
