-- The ships' AI models and the manoeuvres they fly.
--
-- Setting a ship's "ai_model" to a key of the table ai makes the model of the class its
-- engineType names, then calls setAi(ship path, key). A model never ticks: each decision
-- empties the ship's task queue and queues one sequence of "sequences" by its id; the
-- sequence's tasks fly the ship and its last task fires one of the model's events again,
-- which makes the next decision.

-- The models by name. params: values of the model set before it starts (distances in world
-- units, scaled to the demo's world: a fighter is 24 long, the starbase 160 across).
ai = {
  -- What every ship has until a script names a model: no decisions.
  dummy = { engineType = "TGameObjectEmptyShipAIModel" },
  -- Patrols round its anchor, attacks, breaks away and comes round again.
  fighter = {
    engineType = "TGameObjectShipAIModel",
    params = { maxAttackRange = 700, minAttackRange = 180 },
  },
  -- The same decisions, flown with the slower heavy manoeuvres.
  heavy = {
    engineType = "THeavyShipAiModel",
    params = { maxAttackRange = 900, minAttackRange = 250 },
  },
  -- Chooses its enemy but makes no attack manoeuvres of its own: its leader's commands do.
  follower = {
    engineType = "TGameObjectFollowerAIModel",
    params = { maxAttackRange = 700, minAttackRange = 180 },
  },
}

local function ai_report(text) print("ai: " .. text) end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

-- Sorted keys, so a model's values are set in the same order every run.
local function sorted_keys(t)
  local keys = {}
  for k in pairs(t) do
    if type(k) == "string" then table.insert(keys, k) end
  end
  table.sort(keys)
  return keys
end

-- The engine calls it once a ship's new model is made: the entry's values are set, then
-- the model starts (onInit) and makes its first decision (onScan).
function setAi(object, model)
  if type(object) ~= "string" or type(model) ~= "string" then
    ai_report("setAi wants a ship path and a model name, not " .. type(object) .. " and " .. type(model))
    return
  end
  local path = object .. ".ai"
  if not is_var(path) then
    ai_report("setAi: " .. object .. " has no model")
    return
  end
  local entry = ai[model]
  local params = type(entry) == "table" and entry.params or nil
  if params ~= nil and type(params) ~= "table" then
    ai_report("ai." .. model .. ".params is no table")
    params = nil
  end
  for _, key in ipairs(sorted_keys(params or {})) do
    local value = params[key]
    if not is_var(path .. "." .. key) then
      ai_report("ai." .. model .. ".params." .. key .. ": the model has no such value")
    elseif type(value) ~= "number" and type(value) ~= "string" then
      ai_report("ai." .. model .. ".params." .. key .. " is no number")
    else
      engine_SetVar(path .. "." .. key, tostring(value))
    end
  end
  for _, event in ipairs({ "onInit", "onScan" }) do
    if is_var(path .. "." .. event) then engine_Execute(path .. "." .. event) end
  end
end

-- The manoeuvres, by the ids the models queue. Each step is a task class and its values;
-- "wait" steps keep the order before them running (a move lasts until the next one).
-- Every sequence ends in an AI event that makes the next decision.
local function relink(link) return { "TTaskrelinkDefaultAiObject", aiObjString = link } end
local function event(id) return { "TTaskaiEvent", eventId = id } end
local function wait(seconds) return { "TTaskwait", time = seconds } end
local step = { "TTaskoneStepToDefAiObj" }
local attack_step = { "TTaskoneStepAttackToDefAiObj" }
-- Held fire: the guns shoot at the target from the start until the end of shooting.
local start_fire = { "TTaskstartShotToDefAiObj" }
local end_fire = { "TTaskendShooting" }

-- A run at the target, shooting as it closes in: the guns fire through the firing time.
-- Whether the ship is still near its anchor is looked at before the distance to the
-- target: out of range, it heads back.
local function attack_run(closing, firing)
  return {
    relink("curAttackTarget"), attack_step, wait(closing), start_fire, wait(firing), end_fire,
    event("werifyAnchorDistance"), event("werifyAttackDistance"),
  }
end

-- Too close: away past the target into a cone behind it, then look again.
local function break_away(seconds)
  return {
    relink("curAttackTarget"), event("newRndPoint"), relink("curManeurPoint"), step, wait(seconds),
    relink("curAttackTarget"), event("werifyAnchorDistance"), event("werifyAttackDistance"),
  }
end

ai_sequences = {
  -- The model is going: the ship stops and its next model looks round.
  onShutdown = { { "TTaskstop" }, event("onScan") },
  -- Back to the anchor; on the way the distance is looked at again. Should that change
  -- nothing (the anchor gone), the ship looks round.
  goToCurAnchor = { relink("curAnchor"), step, wait(3), event("werifyAnchorDistance"), wait(1), event("onScan") },
  onInToCurAnchor = { wait(0.5), event("onScan") },
  -- To the patrol point; whether it is reached decides what comes next.
  patrolProcess = { relink("curPatrolPoint"), step, wait(2), event("werifyPatrolRange") },
  -- Nothing to do: look round again a little later. No order is given: a ship that has
  -- its model before the world has placed it has no flight control yet.
  nothing = { wait(2), event("onScan") },
  newAttackManeur = attack_run(2, 1),
  continueAttackManeur = attack_run(1, 0.5),
  leaveFromObj = break_away(3),
  newAttackManeur_heavy = attack_run(3, 1.5),
  continueAttackManeur_heavy = attack_run(2, 1),
  leaveFromObj_heavy = break_away(5),
}

-- Values a template takes, as text; anything else in a step is left out with a message.
local function set_values(path, id, index, spec)
  for _, key in ipairs(sorted_keys(spec)) do
    local value = spec[key]
    if not is_var(path .. "." .. key) then
      ai_report("ai_sequences." .. id .. "[" .. index .. "]." .. key .. ": the task has no such value")
    elseif type(value) ~= "number" and type(value) ~= "string" then
      ai_report("ai_sequences." .. id .. "[" .. index .. "]." .. key .. " is no number or text")
    else
      engine_SetVar(path .. "." .. key, tostring(value))
    end
  end
end

-- Task classes a sequence may use: a template of any other class is refused here rather
-- than found out when a ship expands it. A sequence task is not among them: one that
-- expanded its own sequence twice would grow the queue without end.
local task_classes = {
  TTaskwait = true, TTaskstepToGameObj = true, TTaskstepToPoint = true, TTaskendShooting = true, TTaskstop = true,
  TTaskoneStepToDefAiObj = true, TTaskaiEvent = true, TTaskstartShooting = true, TTaskrelinkDefaultAiObject = true,
  TTaskoneShotToDefAiObj = true, TTaskoneStepAttackToDefAiObj = true, TTaskoneStepFollowToDefAiObj = true,
  TTasksendMessage = true, TTaskstartShotToDefAiObj = true, TTasksetAiParam = true, TTaskteleportToHelper = true,
  TTaskSetPShipPhType = true, TTaskSetNPCPhType = true, TTaskSetSpeed = true,
}

-- A sequence holds at most this many steps.
local max_steps = 32

-- Builds "sequences.<id>" from ai_sequences[id]: a task queue of templates taken from the
-- task pools (a sequence copies each template from its pool when a ship expands it). A
-- sequence already there is made again.
local function build_sequence(id, steps)
  if id == "" or string.find(id, ".", 1, true) then
    ai_report("ai_sequences[" .. string.format("%q", id) .. "]: a sequence id is a name without dots")
    return
  end
  if type(steps) ~= "table" then
    ai_report("ai_sequences." .. id .. " is no table")
    return
  end
  local path = "sequences." .. id
  if is_var(path) then engine_DelVar(path) end
  engine_AddVar("sequences", id, "TGameObjTaskManager")
  local count = table.getn(steps)
  if count > max_steps then
    ai_report("ai_sequences." .. id .. " has " .. count .. " steps; the first " .. max_steps .. " are kept")
    count = max_steps
  end
  for index = 1, count do
    local spec = steps[index]
    local class = type(spec) == "table" and spec[1] or nil
    if type(class) ~= "string" or not task_classes[class] then
      ai_report("ai_sequences." .. id .. "[" .. index .. "] names no task class: " .. tostring(class))
    else
      local name = "t" .. index
      engine_AddCashedVar(path, name, class)
      local values = {}
      for key, value in pairs(spec) do
        if type(key) == "string" then values[key] = value end
      end
      set_values(path .. "." .. name, id, index, values)
    end
  end
end

function ai_Init()
  if type(ai_sequences) ~= "table" then
    ai_report("ai_sequences is no table")
    return
  end
  for _, id in ipairs(sorted_keys(ai_sequences)) do build_sequence(id, ai_sequences[id]) end
end

-- The sequences are there before anything the start places can decide.
local ai_base_beh_Init = beh_Init
function beh_Init()
  ai_Init()
  if ai_base_beh_Init then ai_base_beh_Init() end
end

-- A repair ship: flies to the friend near its anchor that most needs repair (another
-- repair ship is no patient), runs from rockets locked on it, and blows itself up when no
-- friend is left round it.
ai.regen = {
  engineType = "TGameObjectRegenAIModel",
  params = { maxAttackRange = 700, minAttackRange = 180 },
}
ai_sequences.newSupportMove = { relink("curAlly"), step, wait(3), event("onScan") }
ai_sequences.newCoreSupportMove = { relink("curAlly"), step, wait(3), event("healingSession"), event("onScan") }
ai_sequences.supportRunFromRocket = { relink("curAnchor"), step, wait(2), event("onScan") }
ai_sequences.supportSuicide = { { "TTaskstop" }, event("onShutdown") }
