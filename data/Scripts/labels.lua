-- The demo menu's captions: labels on the desktop, their texts from the menu's string
-- file (Russian and English). labels_Init builds them through the desktop's command
-- global once the desktop exists (from beh_Init, after the world).

local folder = (string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1"))

local function label(name, left, top, width, height, size, style, colour, shadow, text)
  engine_Desktop("insert", name, "desktop", "", "TLabelNode")
  engine_Desktop("update", name, "FONTSIZE", size, "TEXTLEFT", left, "TEXTTOP", top, "TEXTWIDTH", width,
                 "TEXTHEIGHT", height, "TEXTALIGN", "CENTER", "TEXTSTYLE", style, "TEXTCOLOR", colour,
                 "SHADOWCOLOR", shadow, "TEXT", text)
end

function labels_Init()
  engine_ParseRefFile(folder .. "../Strings/menu.txt")
  label("menuTitle", 112, 142, 800, 36, 28, "OUTLINE", "FFFFE8A0", "FFB04010", strings["menu_title"] or "")
  local items = { "menu_new", "menu_load", "menu_options", "menu_quit" }
  -- The first three sit on the menu's button plates, the last between them and the gauge.
  local tops = { 191, 261, 331, 377 }
  for i = 1, table.getn(items) do
    label("menuItem" .. i, 262, tops[i], 500, 26, 20, "SHADOW", "FFE8F0FF", "C0000000",
          strings[items[i]] or "")
  end
  label("menuRank", 162, 548, 700, 20, 15, "SHADOW", "FFC8D0E0", "C0000000", strings["menu_rank"] or "")
end
