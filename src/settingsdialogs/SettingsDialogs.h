// The settings pages the settings menu opens: clock, audio, miscellaneous
// options and gain.
#pragma once

#include "settingsdialogs/AudioOptionsDialog.h"
#include "settingsdialogs/ClockSettingsDialog.h"
#include "settingsdialogs/GainSettingsDialog.h"
#include "settingsdialogs/MiscOptionsDialog.h"
