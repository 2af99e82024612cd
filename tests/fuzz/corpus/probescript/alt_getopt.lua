-- Option parsing in the manner of getopt for the command console: short
-- options (a letter, "x:" when it takes a value) and long options (a table
-- from name to 0 for a flag, 1 for a value, or to the short letter it
-- stands for). get_opts returns the table of options found, each mapped to
-- its value or to 1 for a flag, and the index of the first word that is
-- not an option. A mistake is reported by returning its message instead of
-- the table, so that the console answers it and goes on.
local M = {}

local function parse_short(short_options)
    local spec = {}
    local i = 1
    while i <= #short_options do
        local letter = short_options:sub(i, i)
        if short_options:sub(i + 1, i + 1) == ":" then
            spec[letter] = 1
            i = i + 2
        else
            spec[letter] = 0
            i = i + 1
        end
    end
    return spec
end

local function canonical(name, long_options)
    local target = long_options[name]
    if type(target) == "string" then
        return target
    end
    return name
end

function M.get_opts(arg, short_options, long_options)
    local spec = parse_short(short_options or "")
    long_options = long_options or {}
    for name, kind in pairs(long_options) do
        if type(kind) == "number" then
            spec[name] = kind
        end
    end
    local found = {}
    local i = 1
    while i <= #arg do
        local word = arg[i]
        if word == "--" then
            i = i + 1
            break
        elseif word:sub(1, 2) == "--" then
            local name, value = word:match("^%-%-([^=]+)=(.*)$")
            name = name or word:sub(3)
            local key = canonical(name, long_options)
            local kind = spec[key]
            if kind == nil then
                return "Unknown option --" .. name
            end
            if kind == 1 then
                if value == nil then
                    i = i + 1
                    value = arg[i]
                    if value == nil then
                        return "Missing value for option --" .. name
                    end
                end
                found[key] = value
            else
                if value ~= nil then
                    return "Bad usage of option --" .. name
                end
                found[key] = 1
            end
        elseif word:sub(1, 1) == "-" and #word > 1 then
            local j = 2
            while j <= #word do
                local letter = word:sub(j, j)
                local kind = spec[letter]
                if kind == nil then
                    return "Unknown option -" .. letter
                end
                if kind == 1 then
                    local value = word:sub(j + 1)
                    if value == "" then
                        i = i + 1
                        value = arg[i]
                        if value == nil then
                            return "Missing value for option -" .. letter
                        end
                    end
                    found[letter] = value
                    break
                end
                found[letter] = 1
                j = j + 1
            end
        else
            break
        end
        i = i + 1
    end
    return found, i
end

return M
