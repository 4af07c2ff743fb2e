-- Damage by hand, to watch the status bars and the ship's end without a fight: each key
-- takes a tenth of the player ship's armour, shield or hull off and stops that part
-- regenerating. Nothing happens while there is no player ship.
--
--   F2  armour      F3  shield      F4  hull

debug_keys = {
  { "DebugKeyArmor", "F2", "DECARMOR" },
  { "DebugKeyShield", "F3", "DECSHIELD" },
  { "DebugKeyDurability", "F4", "DECDURABILITY" },
}

function debug_keys_Init()
  for _, k in ipairs(debug_keys) do
    engine_Desktop("insert", k[1], "desktop", "", "THotKeyNode")
    engine_Desktop("update", k[1], "HOTKEY", k[2], "ONKEYDOWN", "engine_Serv('DEBUG', '" .. k[3] .. "')")
  end
end

local debug_keys_base_beh_Init = beh_Init
function beh_Init()
  if debug_keys_base_beh_Init then debug_keys_base_beh_Init() end
  debug_keys_Init()
end
