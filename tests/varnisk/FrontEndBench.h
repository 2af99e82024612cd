// The front-end blocks on the simulated board: the controller's bench
// with virtual time installed, so waits of seconds take no real time, and
// the receive clock, front-end and pulser models at hand.
#pragma once

#include "VarniskBench.h"

#include "simboard/AfeBlockModel.h"
#include "simboard/RxClockModel.h"
#include "simboard/SimClock.h"
#include "simboard/TxBlockModel.h"
#include "varnisk/AFE5832.h"
#include "varnisk/BeFo.h"
#include "varnisk/Scan.h"
#include "varnisk/TX7516.h"

struct FrontEndBench : VarniskBench {
    FrontEndBench()
        : clockScope(clock)
    {
        rxClock = pl->modelAs<quellmar::sim::RxClockModel>();
        afeModel = pl->modelAs<quellmar::sim::AfeBlockModel>();
        txModel = pl->modelAs<quellmar::sim::TxBlockModel>();
        ctrl = CtrlVarnisk::Instance();
        befo = ctrl->getBeFo();
        afe = ctrl->getAfe();
        tx = ctrl->getPulser();
        seq = ctrl->getScan();
        capture.clear();
        clock.resetCounters();
    }

    bool loggedError(const QString& text) const { return logged(qlog::error).contains(text); }

    quellmar::sim::SimClock clock;
    quellmar::sim::SimClock::Scope clockScope;
    quellmar::sim::RxClockModel* rxClock = nullptr;
    quellmar::sim::AfeBlockModel* afeModel = nullptr;
    quellmar::sim::TxBlockModel* txModel = nullptr;
    CtrlVarnisk* ctrl = nullptr;
    BeFo* befo = nullptr;
    AFE5832* afe = nullptr;
    TX7516* tx = nullptr;
    Scan* seq = nullptr;
};
