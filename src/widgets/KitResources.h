// The kit's resources (":/qss/base_style.qss", the key icons) live in a
// static library: a program or test registers them once before use.
#pragma once

void initKitResources();
