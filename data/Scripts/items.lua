-- The demo's equipment: a gun model, the guns made from it and the slots that take them.

-- The twin gun: its model is demo_gun.cm in the folder of the mesh entry it names.
gunmodel.demo_gun = { type = "gun", mesh = "demo_ship" }

-- The wing slots of the demo ships' model: the slot's name and the model object it sits at.
demo_gun_slots = { { "gun01", "slot_left" }, { "gun02", "slot_right" } }

local function set(path, values)
  for key, value in pairs(values) do engine_SetVar(path .. "." .. key, tostring(value)) end
end

-- Gives the ship at `path` (as "obj.demo_player") its two gun slots and a gun in each,
-- made in "items" as <prefix>_gun01 and <prefix>_gun02. The guns mount when the links
-- resolve, once the ship has its model.
function demo_mount_guns(path, prefix)
  for _, entry in ipairs(demo_gun_slots) do
    local slot, object = entry[1], entry[2]
    local item = prefix .. "_" .. slot
    if tostring(engine_IsVar("items." .. item)) ~= "1" then
      engine_AddVar("items", item, "TGameItem")
      set("items." .. item, { mesh = "demo_gun", class = 1, weaponType = 0, bulletType = 2, name = "Twin cannon",
                               range = 1500, energyTake = 5, mass = 2 })
      set("items." .. item .. ".charge", { max = 100, cur = 100 })
    end
    local at = path .. ".slots." .. slot
    if tostring(engine_IsVar(at)) ~= "1" then engine_AddVar(path .. ".slots", slot) end
    set(at, { helper = object, class = "gun", itemType = 1, weaponType = 0 })
    engine_SetVar(at .. ".item", item)
  end
end
