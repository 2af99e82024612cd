// The production GPIO form: libgpiod v1 (Debian 12 ships 1.6) on the GPIO
// character devices below the root. Its own library, quellmar_gpiod, so
// that only the programs that use GPIO link libgpiod.
#pragma once

#include "platform/Gpio.h"

namespace quellmar {

class GpiodGpio : public Gpio {
public:
    std::unique_ptr<GpioChip> openChip(const std::string& devicePath) override;
};

// Makes GpiodGpio the production form of gpio().
void registerGpiodGpio();

} // namespace quellmar
