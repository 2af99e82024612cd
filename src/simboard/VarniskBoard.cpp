#include "simboard/VarniskBoard.h"

#include "simboard/AcquisitionModel.h"
#include "simboard/AfeBlockModel.h"
#include "simboard/HostBlockModel.h"
#include "simboard/ImageChain.h"
#include "simboard/R5Devices.h"
#include "simboard/RxClockModel.h"
#include "simboard/ScanSeqModel.h"
#include "simboard/SennicDevices.h"
#include "simboard/SimBoard.h"
#include "simboard/TxBlockModel.h"
#include "simboard/VarniskPlDevice.h"
#include "simboard/ZbtModel.h"

#include <memory>

namespace quellmar::sim {

uint32_t defaultBitstreamTimeStamp()
{
    return JorvaneDevice::encode(2026, 7, 30, 12, 17, 6);
}

void addVarniskDevices(SimBoard& board)
{
    auto pl = std::make_shared<VarniskPlDevice>();
    pl->addModel(std::make_shared<HostBlockModel>());
    pl->addModel(std::make_shared<ScanSeqModel>());
    pl->addModel(std::make_shared<RxClockModel>());
    pl->addModel(std::make_shared<AfeBlockModel>());
    pl->addModel(std::make_shared<TxBlockModel>());
    // The ZBT memory and the scan-line acquisition with its counter, which
    // the scan sequencer forwards (the front-end self-test drives them).
    pl->addModel(std::make_shared<ZbtModel>());
    auto acquisition = std::make_shared<AcquisitionModel>();
    pl->addModel(acquisition);
    if (auto* scan = pl->modelAs<ScanSeqModel>()) {
        AcquisitionModel* acq = acquisition.get();
        scan->setAcquisitionCounter([acq](uint32_t value) { acq->counterWritten(value); },
                                    [acq] { return acq->counterRead(); });
    }
    // The scan converter's logic side: polygon and format interrupt.
    pl->addModel(std::make_shared<ScanConverterModel>());
    // Further block models (front-end SPI, transmit SPI, PLL, LVDS) are
    // added here, each in its own range (see PlBlockModel.h).
    board.addDevice(pl);

    // The R5's idle detector, which the processing module talks to.
    addSennicDevices(board);

    auto jorvane = std::make_shared<JorvaneDevice>();
    jorvane->setRegister(defaultBitstreamTimeStamp());
    board.addDevice(jorvane);

    auto dravik = std::make_shared<DravikDevice>();
    dravik->r5Write("R5 log ring ready\n");
    board.addDevice(dravik);
}

} // namespace quellmar::sim
