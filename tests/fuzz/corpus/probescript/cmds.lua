-- Loads no module itself: the application loads alt_getopt (setupLuaCommands).
-- The command console's commands. Each gets the command line's argument
-- text (nil when there is none) and answers a text or a number. There is
-- deliberately no command that runs a program or a shell.

Cmds = Cmds or {}

function dump(o)
    if type(o) == "table" then
        local s = "{ \n"
        for k, v in pairs(o) do
            if type(k) ~= "number" then
                k = '"' .. k .. '"'
            end
            s = s .. "  [" .. k .. "] = " .. dump(v) .. ",\n"
        end
        return s .. "} "
    end
    return tostring(o)
end

local function numbers(text)
    local list = {}
    for digits in text:gmatch("%d+") do
        list[#list + 1] = tonumber(digits)
    end
    return list
end

local function words(text)
    local list = {}
    for word in text:gmatch("%S+") do
        list[#list + 1] = word
    end
    return list
end

function Cmds.subtract(args)
    local list = numbers(args)
    local result = list[1]
    if result == nil then
        error("subtract needs a number")
    end
    for i = 2, #list do
        result = result - list[i]
    end
    return tostring(result)
end

function Cmds.double(x)
    return x * 2
end

function Cmds.variableCheck(args)
    return tostring(args)
end

function Cmds.add(args)
    local sum = 0
    for _, n in ipairs(numbers(args)) do
        sum = sum + n
    end
    return tostring(sum)
end

local function listTable(t)
    local s = ""
    for name, value in pairs(t) do
        if value ~= nil then
            s = s .. "    " .. name .. "\n"
        end
    end
    return s
end

function Cmds.listCmds()
    return listTable(Cmds)
end

function Cmds.listGUI()
    return listTable(GUI)
end

function Cmds.testArgParse(args)
    local opts = alt_getopt.get_opts(words(args), "c:a", {})
    if type(opts) ~= "table" then
        return opts
    end
    local lines = {}
    for name, value in pairs(opts) do
        lines[#lines + 1] = name .. " = " .. value
    end
    table.sort(lines)
    io.write(table.concat(lines))
    return dump(lines)
end

function Cmds.addWArgs(args)
    local list = words(args)
    local opts, first = alt_getopt.get_opts(list, "", {})
    if type(opts) ~= "table" then
        return opts
    end
    local sum = 0
    for i = first, #list do
        sum = sum + tonumber(list[i])
    end
    return tostring(sum)
end
