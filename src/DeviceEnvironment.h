// The settings registry sits below what it configures; the shell gives it
// the device's texts and the objects it drives.
#pragma once

#include "secrets/SecretsDecrypter.h"
#include "settings/Settings.h"

#include <memory>

class CtrlVarnisk;
class Probe;

// The information texts from the programmable logic's bitstream stamp, the
// device variant and the boot environment. The probe scripts' texts come
// later, from wireProbeTexts.
Settings::Environment deviceSettingsEnvironment();

// Hands `settings` the probe (scan restarts, angle compounding, probe
// changes, which keep "ProbeName" current), the scan catalogue's factory,
// the remote-control server and the application restart.
void wireSettings(Settings* settings, Probe* probe);

// The texts that need the probe scripts: "LuaVersion" and the connected
// probe's "ProbeName". The scripts are deciphered while the rest of the
// system is built; this waits for them, so the start asks once the window's
// services and widgets are made (the wait overlaps that work) and before
// anything can read the texts (the event loop, the remote-control server).
void wireProbeTexts(Settings* settings, Probe* probe);

// Gives the IP controller's configuration dump the registry's version texts.
void wireVarnisk(CtrlVarnisk* ctrl, Settings* settings);

// The secrets file's decrypter over the IP's AES engine (the host block of
// ctrl); jobs run on the host's "DecryptThread".
std::unique_ptr<SecretsDecrypter> hostSecretsDecrypter(CtrlVarnisk* ctrl);
