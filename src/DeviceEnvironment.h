// The settings registry sits below what it configures; the shell gives it
// the device's texts and the objects it drives.
#pragma once

#include "settings/Settings.h"

class CtrlVarnisk;
class Probe;

// The information texts from the programmable logic's bitstream stamp, the
// probe scripts, the device variant and the boot environment.
Settings::Environment deviceSettingsEnvironment();

// Hands `settings` the probe (scan restarts, angle compounding, the
// "ProbeName" text, probe changes), the scan catalogue's factory, the
// remote-control server and the application restart.
void wireSettings(Settings* settings, Probe* probe);

// Gives the IP controller's configuration dump the registry's version texts.
void wireVarnisk(CtrlVarnisk* ctrl, Settings* settings);
