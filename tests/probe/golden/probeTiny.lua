local Probe = require('probe')
local cfg = {
Name = 'Tiny',
Version = 2.0,
Pitch = 200,
Size = 64,
LayersWidth = 2,
RxGuard = 32,
TxGap = 'auto',
ExamTypes = {},
Depths = {46},
SynthCfg = {
{
L1_C0 = 1.000,
L2_Wdiff = 0.000,
L2_WMain = 0.500,
L2_WResi = 0.000,
L2_WSide = 0.000,
L3_Wdiff = 0.000,
L3_WMain = 0.500,
L3_WResi = 0.000,
L3_WSide = 0.000,
}
}}
local function createFreqCfg()
local BModeFreq = {
{
Name = 'Gen',
FreqTX = 6000,
PulseCount = { regular = 1, thi = 2 },
FreqRX = {6000,5500,5000.5,4500},
FreqSlopes = {0,-10,-20,-30},
BW = {{0.500,-1},{0.500,-1},{0.500,-1},{0.500,-1}},
RxAVG = {{0.250,1},{0.250,1},{0.250,1},{0.250,1}},
TCurves = {
regular = {A = {1,2},B = {3,4}},
thi = {A = {5,6},B = {7,8}}
}}
}
local fCfg
fCfg, cfg.Frequencies = Probe.createFreqConfig(BModeFreq)
return fCfg
end
local tmpProbe = Probe.new(cfg, createFreqCfg)
tmpProbe:setRxApertures({
})
tmpProbe:setAxFocusTable({{}})
function tmpProbe:getTxFocusAperture()
local txAp = {}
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
rxFocusMin = 3,
txOffset = 1,
turnDly = 2,
txApp = { 0x000000FF, 0xFF000000 },
rxApPtr = {1,2,3,4},
txFocus = {1},
}
end
return tmpProbe