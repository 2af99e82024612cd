-- The probe object of the scripts: one per attached probe, built by the
-- generated probe chunk with Probe.new(cfg, createFreqCfg). It keeps the
-- B-mode values and, on applyFormat, programs the beam former, the scan
-- sequencer's profile, the processing profile and the scan converter's
-- window 0 through the register library, and answers the format's
-- scaling and frame rate.

local Probe = {}
Probe.__index = Probe

-- Register offsets in the IP's 16 MiB register space (the register map's
-- numbers; a test holds them against it).
local REG = {
    PROBE_DEF = 0x100000,     -- beam former: elements | pitch (um) << 16
    PROBE_CURV = 0x100004,    -- beam former: radius in mm, 0 for a linear array
    DELTA_VELO = 0x100008,    -- beam former: sound velocity, m/s
    TGC_NEAR = 0x100010,
    TGC = 0x100014,
    TGC_FAR = 0x100018,
    TGC_MAX = 0x10001C,
    TGC_SLIDERS = 0x100200,   -- 8 used of 32
    BEFO_CFG = 0x104000,      -- synthesis weights and frequency set
    TX_FOCUS_CFG = 0x104800,  -- two aperture mask words
    DYN_RX_AP = 0x104C00,     -- 5 words per aperture entry
    SCAN_PROFILE = 0x210400,  -- the sequencer's scan profile 0 (16 words)
    PROC_PROFILE = 0x310000,  -- enhance, persistence, gains
    SC_WINDOW = 0x400100,     -- scan converter window record 0 (8 words)
}

local c_SoundVelocity = 1540 -- m/s, soft tissue
local c_MidGain = 45 -- dB of 0..90: the echoes come back at their mean level
-- Window record word 0: bit 0 enabled, bit 1 a sector, bits 8-14 the
-- validity threshold.
local c_WindowEnabled = 1
local c_WindowSector = 2
local c_ValidityThreshold = 16 << 8

local function u16pair(lo, hi)
    return (math.tointeger(lo) & 0xFFFF) | ((math.tointeger(hi) & 0xFFFF) << 16)
end

local function round(x)
    return math.floor(x + 0.5)
end

local function log(level, text)
    if Probe.log then
        Probe.log(level, text)
    end
end

-- Frequency sets by name, and the names in file order.
function Probe.createFreqConfig(sets)
    local byName, names = {}, {}
    for i, set in ipairs(sets) do
        byName[set.Name] = set
        names[i] = set.Name
    end
    return byName, names
end

function Probe.new(cfg, createFreqCfg)
    local self = setmetatable({}, Probe)
    self.cfg = cfg
    self.freqSets = createFreqCfg()
    self.maxDepth = cfg.Depths[1]
    self.depth = math.min(60, self.maxDepth)
    self.freq = cfg.Frequencies[1]
    self.scanDir = 0
    self.extFov = 0
    self.shift = 0
    self.beamSynth = 0
    self.minFrate = 1
    self.maxFrate = 60
    self.lineDens = 'Low'
    self.thi = 0
    self.params = {}
    self.soundVel = c_SoundVelocity
    self.rxApertures = {}
    self.axFocus = {}
    return self
end

function Probe:getName() return self.cfg.Name end
function Probe:getDepth() return self.depth end
function Probe:isCurved() return self.cfg.Radius ~= nil end
function Probe:setRxApertures(list) self.rxApertures = list end
function Probe:setAxFocusTable(t) self.axFocus = t[1] or {} end

local function inRange(v, lo, hi)
    return math.type(v) == 'integer' and v >= lo and v <= hi
end

function Probe:setDepth(v)
    if not inRange(v, 10, self.maxDepth) then return false end
    self.depth = v
    return true
end
function Probe:setScanDir(v) if not inRange(v, 0, 3) then return false end self.scanDir = v return true end
function Probe:setExtFov(v) if not inRange(v, 0, 1) then return false end self.extFov = v return true end
function Probe:setShift(v) if not inRange(v, 0, 2) then return false end self.shift = v return true end
function Probe:setBeamSynth(v) if not inRange(v, 0, 1) then return false end self.beamSynth = v return true end
function Probe:setMinFrate(v) if not inRange(v, 1, 200) then return false end self.minFrate = v return true end
function Probe:setMaxFrate(v) if not inRange(v, 1, 200) then return false end self.maxFrate = v return true end
function Probe:setThi(v) if not inRange(v, 0, 1) then return false end self.thi = v return true end

function Probe:setFreq(name)
    if type(name) ~= 'string' or not self.freqSets[name] then return false end
    self.freq = name
    return true
end

function Probe:setLineDensity(name)
    if name ~= 'Low' and name ~= 'Med' then return false end
    self.lineDens = name
    return true
end

-- Parameters go to their registers at once. nil: an unknown id.
function Probe:setParam(id, value)
    local ids = PARAMS_BM
    if id == ids.GAIN then
        if not inRange(value, 0, 90) then return false end
        varnisk.plwr(REG.TGC, value)
    elseif id == ids.NEAR_GAIN then
        if not inRange(value, -30, 30) then return false end
        varnisk.plwr(REG.TGC_NEAR, value)
    elseif id == ids.FAR_GAIN then
        if not inRange(value, -30, 30) then return false end
        varnisk.plwr(REG.TGC_FAR, value)
    elseif id == ids.MAX_GAIN then
        if not inRange(value, 0, 120) then return false end
        varnisk.plwr(REG.TGC_MAX, value)
    elseif id >= ids.TGC_1 and id <= ids.TGC_8 then
        if not inRange(value, -30, 30) then return false end
        varnisk.plwr(REG.TGC_SLIDERS + 4 * (id - ids.TGC_1), value)
    elseif id == ids.TX_FOCUS then
        -- Per mille of the image depth (the focus setting is its percent).
        if not inRange(value, 0, 1000) then return false end
        self.params.txFocus = value
    elseif id == ids.ENHANCE then
        if not inRange(value, 0, 10) then return false end
        varnisk.plwr(REG.PROC_PROFILE, value)
    elseif id == ids.FPGA_PERSISTENCE then
        if not inRange(value, 0, 10) then return false end
        varnisk.plwr(REG.PROC_PROFILE + 4, value)
    elseif id == ids.SOUND_VEL then
        if not inRange(value, 1400, 1650) then return false end
        self.soundVel = value
        varnisk.plwr(REG.DELTA_VELO, value)
    else
        return nil
    end
    self.params[id] = value
    return true
end

function Probe:attach()
    local cfg = self.cfg
    varnisk.plwr(REG.PROBE_DEF, u16pair(cfg.Size, cfg.Pitch))
    varnisk.plwr(REG.PROBE_CURV, cfg.Radius or 0)
    varnisk.plwr(REG.DELTA_VELO, self.soundVel)
    varnisk.plwr(REG.TGC, self.params[PARAMS_BM.GAIN] or c_MidGain)
    -- Synthesis weights of the first entry in thousandths.
    local synth = cfg.SynthCfg[1]
    if synth then
        local words = {}
        for _, key in ipairs({ 'L1_C0', 'L2_Wdiff', 'L2_WMain', 'L2_WResi', 'L2_WSide',
                               'L3_Wdiff', 'L3_WMain', 'L3_WResi', 'L3_WSide' }) do
            words[#words + 1] = round(synth[key] * 1000)
        end
        varnisk.plwr(REG.BEFO_CFG, words)
    end
    local ap = {}
    for _, e in ipairs(self.rxApertures) do
        for _, v in ipairs(e) do
            ap[#ap + 1] = round(v * 1000)
        end
    end
    if #ap > 0 then
        varnisk.plwr(REG.DYN_RX_AP, ap)
    end
end

function Probe:detach()
    varnisk.plwr(REG.SC_WINDOW, 0)
    varnisk.plwr(REG.PROBE_DEF, 0)
    varnisk.plwr(REG.PROBE_CURV, 0)
end

-- The aspherical mask pair for the current depth: the first entry at or
-- beyond it, else the deepest.
function Probe:axFocusMasks()
    local chosen = nil
    for _, e in ipairs(self.axFocus) do
        chosen = e[2]
        if self.depth / 10 <= e[1] then break end
    end
    return chosen
end

-- Geometry of the image in the active area (pixels) at a scaling of
-- nanometres per pixel; returns the window record's fields.
function Probe:geometry(area)
    local cfg = self.cfg
    local apertureMm = cfg.Size * cfg.Pitch / 1000
    local depthMm = self.depth
    local widthMm, heightMm, radiusMm
    local half = 0
    if self:isCurved() then
        radiusMm = cfg.Radius
        half = apertureMm / radiusMm / 2
        local outer = radiusMm + depthMm
        widthMm = 2 * outer * math.sin(half)
        heightMm = outer - radiusMm * math.cos(half)
    else
        widthMm = apertureMm * (self.extFov == 1 and 1.2 or 1)
        heightMm = depthMm
    end
    local nmPerMm = 1000000
    local scaling = math.ceil(math.max(heightMm * nmPerMm / area.h, widthMm * nmPerMm / area.w))
    local w = round(widthMm * nmPerMm / scaling)
    local h = round(heightMm * nmPerMm / scaling)
    local x = area.x + (area.w - w) // 2
    if self.shift == 1 then x = area.x elseif self.shift == 2 then x = area.x + area.w - w end
    local rad = radiusMm and round(radiusMm * nmPerMm / scaling) or 0
    return {
        scaling = scaling, x = x, y = area.y, w = w, h = h, rad = rad, half = half,
        apexX = radiusMm and x + w // 2 or 0,
        apexY = radiusMm and area.y - round(rad * math.cos(half)) or 0,
    }
end

function Probe:lines()
    local lines = self.cfg.Size * (self.lineDens == 'Med' and 2 or 1)
    if self.beamSynth == 1 then lines = lines // 2 end
    return lines
end

-- The frame rate the lines allow: one pulse-echo per line and steering
-- angle.
function Probe:lineRate(angles)
    local lineTime = 2 * (self.depth / 1000) / self.soundVel
    local shots = self:lines() * ((angles and #angles or 0) + 1) * (self.thi == 1 and 2 or 1)
    return math.floor(1 / (shots * lineTime))
end

-- The frame rate the sequencer runs at: the lines' rate capped at the
-- maximum.
function Probe:frameRate(angles)
    return math.min(self:lineRate(angles), self.maxFrate)
end

function Probe:applyFormat(area, angles)
    local g = self:geometry(area)
    local rate = self:frameRate(angles)
    -- The minimum is what the lines must allow; a lower maximum (the idle
    -- mode's 1 Hz) is a choice, not a format that is too slow.
    local lineRate = self:lineRate(angles)
    if lineRate < self.minFrate then
        return { errorFlag = 1,
                 errorMsg = 'Frame rate ' .. lineRate .. ' Hz below the minimum ' .. self.minFrate .. ' Hz'
                            .. '\1' .. 'Reduce the depth or the line density' }
    end
    local set = self.freqSets[self.freq]
    varnisk.plwr(REG.BEFO_CFG + 9 * 4, { set.FreqTX, set.PulseCount.regular, set.PulseCount.thi, self.thi })
    -- Scan profile 0: beam mode B0 with tables 0; scan lines from 0 by 1;
    -- the beam axis from element 0 by one element, or half of one at the
    -- higher line density (half elements); the pulse repetition period of
    -- the depth's round trip (0.1 us).
    local prf = round(self.depth * 20000 / self.soundVel)
    varnisk.plwr(REG.SCAN_PROFILE, { 0, 1 << 10, (self.lineDens == 'Med' and 1 or 2) << 10, 0, 0, 0, 0, 0,
                                     math.min(prf, 0xFFFF), 0, 0, 0, 0, 0, 0, 0 })
    local focus = self.getTxFocusAperture and self:getTxFocusAperture() or self:axFocusMasks()
    if focus then
        varnisk.plwr(REG.TX_FOCUS_CFG, { focus[1], focus[2] })
    end
    -- Window 0: X, width; Y, height; pixels per mm in x and y (Q5.10);
    -- the apex of a sector (s16); its half opening angle (Q3.13) and skin
    -- radius (pixels). Word 0 goes last: its write applies the record.
    local perMm = math.min(round(1000000 / g.scaling * 1024), 0x7FFF)
    varnisk.plwr(REG.SC_WINDOW + 4, {
        u16pair(g.x, g.w),
        u16pair(g.y, g.h),
        u16pair(perMm, perMm),
        u16pair(g.apexX, g.apexY),
        u16pair(round(g.half * 8192), g.rad),
        0,
        0,
    })
    varnisk.plwr(REG.SC_WINDOW, c_WindowEnabled | (self:isCurved() and c_WindowSector or 0) | c_ValidityThreshold)
    log(1, string.format('Format %s: %dx%d at %d,%d, %d nm/px, %d Hz', self.cfg.Name, g.w, g.h, g.x, g.y,
        g.scaling, rate))
    return { errorFlag = 0, scaling = g.scaling, frameRate = rate }
end

return Probe
