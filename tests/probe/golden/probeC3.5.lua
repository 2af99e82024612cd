local Probe = require('probe')
local cfg = {
Name = 'C3.5',
Version = 1.0,
Pitch = 480,
Size = 128,
LayersWidth = 4,
Radius = 50,
Upshift = 1.250,
RxGuard = 32,
TxGap = 'auto',
ExamTypes = {},
Depths = {160},
SynthCfg = {
{
L1_C0 = 1.000,
L2_Wdiff = 0.250,
L2_WMain = 0.500,
L2_WResi = 0.125,
L2_WSide = 0.125,
L3_Wdiff = 0.200,
L3_WMain = 0.400,
L3_WResi = 0.200,
L3_WSide = 0.200,
},
{
L1_C0 = 0.900,
L2_Wdiff = 0.250,
L2_WMain = 0.500,
L2_WResi = 0.125,
L2_WSide = 0.125,
L3_Wdiff = 0.200,
L3_WMain = 0.400,
L3_WResi = 0.200,
L3_WSide = 0.200,
}
}}
local function createFreqCfg()
local BModeFreq = {
{
Name = 'Pen',
FreqTX = 2500,
PulseCount = { regular = 2, thi = 3 },
FreqRX = {2500,2250,2000,1750},
FreqSlopes = {0,-20,-40,-60},
BW = {{0.600,-5},{0.600,-5},{0.600,-5},{0.600,-5}},
RxAVG = {{0.250,2},{0.250,2},{0.250,2},{0.250,2}},
TCurves = {
regular = {A = {10,3},B = {40,-2}},
thi = {A = {12,4},B = {44,-3}}
}}
,{
Name = 'Gen',
FreqTX = 3500,
PulseCount = { regular = 2, thi = 3 },
FreqRX = {3500,3000,2500,2000},
FreqSlopes = {0,-20,-40,-60},
BW = {{0.600,-5},{0.600,-5},{0.600,-5},{0.600,-5}},
RxAVG = {{0.250,2},{0.250,2},{0.250,2},{0.250,2}},
TCurves = {
regular = {A = {10,3},B = {40,-2}},
thi = {A = {12,4},B = {44,-3}}
}}
,{
Name = 'Res',
FreqTX = 5000,
PulseCount = { regular = 2, thi = 3 },
FreqRX = {5000,4500,4000,3500},
FreqSlopes = {0,-20,-40,-60},
BW = {{0.600,-5},{0.600,-5},{0.600,-5},{0.600,-5}},
RxAVG = {{0.250,2},{0.250,2},{0.250,2},{0.250,2}},
TCurves = {
regular = {A = {10,3},B = {40,-2}},
thi = {A = {12,4},B = {44,-3}}
}}
}
local fCfg
fCfg, cfg.Frequencies = Probe.createFreqConfig(BModeFreq)
return fCfg
end
local tmpProbe = Probe.new(cfg, createFreqCfg)
tmpProbe:setRxApertures({
{1.500,16,64,0,0},
{2.000,32,128,4,-2}
})
tmpProbe:setAxFocusTable({{{5,{0x0000000F,0xF0000000}},{12.5,{0x0000003F,0xFC000000}},{20,{0x000000FF,0xFF000000}}}})
function tmpProbe:getTxFocusAperture()
local txAp = {[120] = {0x0000FFFF,0xFFFF0000},[20] = {0x0000000F,0xF0000000},[60] = {0x000000FF,0xFF000000}}
local curDepth = self:getDepth()
local curAp
local depths = {}
for d in pairs(txAp) do depths[#depths + 1] = d end
table.sort(depths)
for _,d in ipairs(depths) do
  curAp = txAp[d]
  if curDepth < d then
     break
  end
end
return curAp
end
function tmpProbe:getX1Config()
return {
rxFocusMin = 5,
txOffset = 12,
turnDly = 40,
txApp = { 0x000000FF, 0xFF000000 },
rxApPtr = {0,5,10,15},
txFocus = {1},
befoPostGain = 3,
FIRgain = 2,
ENVgain = 1,
COMPgain = 4,
}
end
return tmpProbe