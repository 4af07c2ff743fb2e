-- Object files. The engine mirrors an object into the table exec_table and calls
-- saveData(path, file); loadData(path, file) reads such a file back into exec_table and
-- hands it to the engine. A file is Lua text that returns the table.

-- Lua source for a value: strings quoted, numbers that survive the trip (infinity and
-- NaN included), tables with their keys in sorted order so files compare line by line.
local function serialize(value, indent, out)
  local t = type(value)
  if t == "string" then
    table.insert(out, string.format("%q", value))
  elseif t == "number" then
    if value ~= value then
      table.insert(out, "0/0")
    elseif value == math.huge then
      table.insert(out, "1/0")
    elseif value == -math.huge then
      table.insert(out, "-1/0")
    else
      table.insert(out, string.format("%.17g", value))
    end
  elseif t == "boolean" then
    table.insert(out, tostring(value))
  elseif t == "table" then
    local keys = {}
    for k in pairs(value) do
      if type(k) == "string" or type(k) == "number" then table.insert(keys, k) end
    end
    table.sort(keys, function(a, b)
      if type(a) == type(b) then return a < b end
      return type(a) == "number"
    end)
    table.insert(out, "{\n")
    local inner = indent .. "  "
    for _, k in ipairs(keys) do
      table.insert(out, inner)
      table.insert(out, "[")
      serialize(k, inner, out)
      table.insert(out, "] = ")
      serialize(value[k], inner, out)
      table.insert(out, ",\n")
    end
    table.insert(out, indent .. "}")
  else
    table.insert(out, "nil")
  end
end

function saveData(path, file)
  local out = {"-- object " .. string.format("%q", path) .. "\nreturn "}
  serialize(exec_table, "", out)
  table.insert(out, "\n")
  return engine_WriteTextFile(file, table.concat(out))
end

function loadData(path, file)
  local chunk, err = loadfile(file)
  if not chunk then
    print("loadData: " .. tostring(file) .. " not read: " .. tostring(err))
    return false
  end
  local ok, data = pcall(chunk)
  if not ok or type(data) ~= "table" then
    print("loadData: " .. tostring(file) .. " holds no object table: " .. tostring(data))
    return false
  end
  exec_table = data
  engine_UpdateToEngine(path, "exec_table")
  return true
end

-- The event whose Lua code is running, for error reports.
hook_name = nil
hook_code = nil

function setHook(name, code)
  hook_name = name
  hook_code = code
end

function emptyHook()
  hook_name = nil
  hook_code = nil
end
