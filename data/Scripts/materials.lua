-- The materials of the demo content. Render objects ask for a material by name; the engine
-- reads the fields of materials[<name>] with the name as a table key, so any text is a
-- valid name. A key an entry lacks is read from materials["checker"], which must
-- therefore be complete.
--
-- Fields of an entry:
--   id                 any non-empty text: the material exists
--   texture_technique  how the texture stages combine and blend (10 diffuse colour only,
--                      20 texture only, 30/31/32 texture x diffuse (x1, x2, x4), 40/41/42
--                      the same plus a second texture added, 50 texture added to the
--                      scene, 51 diffuse added, 60/61/62 texture x diffuse added,
--                      70 texture with its alpha, 80/81/82 texture x diffuse with alpha,
--                      90 diffuse with its alpha, 100-102 and 110-112 alpha variants,
--                      113 no states, 114-116 two coordinate sets, 130/131 plain, 133)
--   shader             optional pixel shader file (data/shaders/...)
--   diffuse_color, specular_color, ambient_color, emissive_color
--                      hexadecimal digits without "$": "RRGGBB" (opaque) or "AARRGGBB";
--                      "FFFFFF" exactly is taken as it stands (alpha 0): write "FFFFFFFF"
--                      for opaque white. The emissive colour is read but not used.
--   power              specular power
--   maps               optional list of generic stages: { name =, format =, mipmaps =,
--                      mipbias =, minfilter =, magfilter =, mipfilter = }; entry i
--                      drives texture stage i
--   diffuse_map, luminace_map, light_map, opacity_map
--                      named maps { name = texture, mipmaps = "1", mipbias =, mipfilter =,
--                      magfilter =, minfilter = }; luminace_map goes with diffuse_map,
--                      light_map with diffuse_map, opacity_map alone
--   <map>_map          { format = "X8R8G8B8" | "A8R8G8B8" | "R8G8B8" | "R5G6B5" }: the
--                      texture format of that named map (e.g. diffuse_map_map)
--   maxdivider         0: named maps at the loader's size (powers of two); 1 or more: at
--                      the file's own size (also limited by the settings' texture size)
-- Texture names are relative to data/Textures, without extension (.dds, .jpg, .bmp are
-- tried in that order). Filters: 1 point, 2 linear; mip filter 0 none.

materials = materials or {}

-- The fallback of every material: shows the checker texture, lit white. Every named map
-- reads its mip bias and filters from the same map here when it has none of its own, so
-- all four are present; only diffuse_map names a texture (a name on the others would make
-- every material without that map look as if it had one).
materials["checker"] = {
  id = "checker",
  texture_technique = 30,
  diffuse_color = "FFFFFFFF",
  specular_color = "FF000000",
  ambient_color = "FF404040",
  emissive_color = "FF000000",
  power = 10,
  diffuse_map = { name = "general/checker", mipmaps = "1", mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  luminace_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  light_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  opacity_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
}

-- Untextured, the vertex colour as it is (interface frames, debug lines).
materials["flat"] = {
  id = "flat",
  texture_technique = 10,
  diffuse_color = "FFFFFFFF",
}

-- Ship hulls: texture x lit colour, doubled, with a specular sheen.
materials["hull"] = {
  id = "hull",
  texture_technique = 31,
  diffuse_color = "FFC0C0C0",
  specular_color = "FFFFFFFF",
  power = 24,
  diffuse_map = { name = "ships/hull", mipmaps = "1" },
}

-- Engine glows and flares: the texture added to the scene.
materials["glow"] = {
  id = "glow",
  texture_technique = 50,
  diffuse_map = { name = "fx/glow", mipmaps = "0" },
  diffuse_map_map = { format = "A8R8G8B8" },
}

-- Canopies and interface pictures: texture x colour with the texture's alpha.
materials["glass"] = {
  id = "glass",
  texture_technique = 80,
  diffuse_color = "C0FFFFFF",
  diffuse_map = { name = "ships/glass", mipmaps = "1" },
}

-- The demo models' materials: plain lit colours, one per part, so that each part (and the
-- hull's glass cap, which only the nearest level of detail has) is told apart at a glance.
-- The models name a map file for each; these materials draw without textures.
local function demo_colour(name, colour)
  materials[name] = {
    id = name,
    texture_technique = 10,
    diffuse_color = colour,
    ambient_color = colour,
    specular_color = "FF404040",
    power = 16,
  }
end
demo_colour("demo_ship_hull", "FF2060C0")
demo_colour("demo_ship_glass", "FF20C040")
demo_colour("demo_ship_wing", "FFC04020")
demo_colour("demo_ship_trim", "FFE0C020")
demo_colour("demo_ship_slot", "FF802080")
-- The far level of the hull, in a colour of its own so it can be told from the near one.
demo_colour("demo_ship_lod", "FF20C0C0")
demo_colour("demo_station_hull", "FF808890")
demo_colour("demo_station_deck", "FF606068")
demo_colour("demo_station_ring", "FFB0A070")
demo_colour("demo_container", "FFC08030")
demo_colour("demo_planet_surface", "FF3080A0")
demo_colour("demo_pulse_skin", "FFD03060")

-- The shield flash: a blue-white glow added to the scene, times its material's colour,
-- which the flash dims as it fades.
materials["demo_shield_flash"] = {
  id = "demo_shield_flash",
  texture_technique = 60,
  diffuse_color = "FF80C0FF",
  ambient_color = "FF80C0FF",
  diffuse_map = { name = "fx/glow", mipmaps = "0" },
  diffuse_map_map = { format = "A8R8G8B8" },
}

-- The starbase's screen: a looping clip (Textures/demo_screen.avi) shown as it is, unlit.
materials["demo_screen"] = {
  id = "demo_screen",
  texture_technique = 20,
  diffuse_color = "FFFFFFFF",
  ambient_color = "FFFFFFFF",
  diffuse_map = { name = "demo_screen.avi", mipmaps = "0", mipfilter = 0, magfilter = 2, minfilter = 2 },
}
