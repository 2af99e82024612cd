// The overlay items' pictures (":/icons/key-lock.svg", ":/icons/Bluetooth.svg",
// the battery, focus and plus-circle pictures) live in this static library:
// a program or test registers them once before it builds an item.
#pragma once

void initOverlayResources();
