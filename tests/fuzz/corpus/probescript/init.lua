-- Probe scripts of the scanner: the entry file the application runs at
-- start-up. It publishes the tables and functions the application calls
-- and hands every probe-specific decision to the probe object that the
-- generated probe chunk (probes/probe<name>.lua) builds with the module
-- 'probe'.

local here = debug.getinfo(1, 'S').source:match('^@(.*)/[^/]*$') or '.'

-- [1] the package version, [2] the oldest bitstream build time these
-- scripts drive, packed as day<<27 | month<<23 | (year-2000)<<17 |
-- hour<<12 | minute<<6 | second: 30 July 2026, 12:17:06.
VERSION_HALVIC_LUA = { '1.0.0', 'F3B4C446' }

ERROR_CODES = {
    SUCCEEDED = 0,
    NOT_ATTACHED = 1,
    INVALID_ID = 2,
    INVALID_VALUE = 3,
    LOAD_FAILED = 4,
}

FORMAT_BM = {
    DEPTH = 1, SCAN_DIR = 2, EXT_FOV = 3, SHIFT_1ST = 4, BEAM_SYNTH = 5,
    MIN_FRATE = 6, MAX_FRATE = 7, FREQ = 8, LINE_DENS = 9, THI = 10,
}

PARAMS_BM = {
    GAIN = 1, NEAR_GAIN = 2, FAR_GAIN = 3, MAX_GAIN = 4, TX_FOCUS = 5,
    ENHANCE = 6, SOUND_VEL = 7, FPGA_PERSISTENCE = 8,
}
for i = 1, 8 do
    PARAMS_BM['TGC_' .. i] = 10 + i
end

FORMAT_RETURN = {
    FRAMERATE = 'frameRate',
    SCALING = 'scaling',
    ERROR_FLAG = 'errorFlag',
    ERROR_MSG = 'errorMsg',
}

local Probe = require('probe')

local function log(level, text)
    local info = debug.getinfo(2, 'Sln')
    plog(level, info.short_src, info.name or 'init', info.currentline, text, true)
end

local current = nil
local area = { x = 0, y = 0, w = 1024, h = 768 }
local angles = nil

function AttachProbe(modulePath)
    if type(modulePath) ~= 'string' or modulePath:find('..', 1, true) then
        log(4, 'Invalid probe module path')
        return ERROR_CODES.INVALID_VALUE
    end
    -- Loaded by its file name, not require(): a probe name may hold '.',
    -- and a probe plugged in again gets a fresh object from the rewritten
    -- chunk.
    local chunk, err = loadfile(here .. '/' .. modulePath .. '.lua', 't')
    if not chunk then
        log(4, 'Cannot load ' .. modulePath .. ': ' .. tostring(err))
        return ERROR_CODES.LOAD_FAILED
    end
    local ok, probe = pcall(chunk)
    if not ok or type(probe) ~= 'table' then
        log(4, 'Probe chunk ' .. modulePath .. ' failed: ' .. tostring(probe))
        return ERROR_CODES.LOAD_FAILED
    end
    probe:attach()
    current = probe
    log(2, 'Attached ' .. probe:getName())
    return ERROR_CODES.SUCCEEDED
end

function DetachProbe()
    if not current then
        return ERROR_CODES.NOT_ATTACHED
    end
    current:detach()
    current = nil
    return ERROR_CODES.SUCCEEDED
end

function ApplyFormat(_)
    if not current then
        return ERROR_CODES.NOT_ATTACHED, {}
    end
    return ERROR_CODES.SUCCEEDED, current:applyFormat(area, angles)
end

local formatSetters = {
    [FORMAT_BM.DEPTH] = 'setDepth', [FORMAT_BM.SCAN_DIR] = 'setScanDir',
    [FORMAT_BM.EXT_FOV] = 'setExtFov', [FORMAT_BM.SHIFT_1ST] = 'setShift',
    [FORMAT_BM.BEAM_SYNTH] = 'setBeamSynth', [FORMAT_BM.MIN_FRATE] = 'setMinFrate',
    [FORMAT_BM.MAX_FRATE] = 'setMaxFrate', [FORMAT_BM.FREQ] = 'setFreq',
    [FORMAT_BM.LINE_DENS] = 'setLineDensity', [FORMAT_BM.THI] = 'setThi',
}

function SetFormatBM(id, value)
    if not current then
        return ERROR_CODES.NOT_ATTACHED
    end
    local setter = formatSetters[id]
    if not setter then
        return ERROR_CODES.INVALID_ID
    end
    return current[setter](current, value) and ERROR_CODES.SUCCEEDED or ERROR_CODES.INVALID_VALUE
end

function SetParamBM(id, value)
    if not current then
        return ERROR_CODES.NOT_ATTACHED
    end
    if math.type(value) ~= 'integer' then
        return ERROR_CODES.INVALID_VALUE
    end
    local ok = current:setParam(id, value)
    if ok == nil then
        return ERROR_CODES.INVALID_ID
    end
    return ok and ERROR_CODES.SUCCEEDED or ERROR_CODES.INVALID_VALUE
end

-- 0 on success (this one answers 0, not ERROR_CODES).
function SetActiveArea(x, y, w, h)
    if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > 1024 or y + h > 768 then
        return ERROR_CODES.INVALID_VALUE
    end
    area = { x = x, y = y, w = w, h = h }
    return 0
end

-- Up to five steering angles of at most 20 degrees each; none switches
-- compounding off.
function SetAngleCompounding(list)
    if list == nil then
        angles = nil
        return ERROR_CODES.SUCCEEDED
    end
    if #list > 5 then
        return ERROR_CODES.INVALID_VALUE
    end
    for _, a in ipairs(list) do
        if type(a) ~= 'number' or math.abs(a) > 20 then
            return ERROR_CODES.INVALID_VALUE
        end
    end
    angles = list
    return ERROR_CODES.SUCCEEDED
end

-- For tests and the service tools: the attached probe object.
function CurrentProbe()
    return current
end

Probe.log = log
