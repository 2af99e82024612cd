// The simulated IP for the controller tests: a temporary root, a board
// with the varnisk devices installed as the process's device I/O, and the
// main log captured.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"
#include "sighandler/SigHandler.h"
#include "simboard/HostBlockModel.h"
#include "simboard/R5Devices.h"
#include "simboard/ScanSeqModel.h"
#include "simboard/SimBoard.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "varnisk/CtrlVarnisk.h"

#include <QString>
#include <QStringList>

struct VarniskBench {
    VarniskBench()
    {
        quellmar::sim::addVarniskDevices(board);
        board.install();
        board.prepareRoot();
        pl = board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode);
        host = pl->modelAs<quellmar::sim::HostBlockModel>();
        scan = pl->modelAs<quellmar::sim::ScanSeqModel>();
        jorvane = board.deviceAs<quellmar::sim::JorvaneDevice>(quellmar::c_JorvaneNode);
        dravik = board.deviceAs<quellmar::sim::DravikDevice>(quellmar::c_DravikNode);
        qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);
    }
    ~VarniskBench()
    {
        CtrlVarnisk::setInstance(nullptr);
        SigHandler::setInstance(nullptr);
        board.uninstall();
    }

    // Messages logged at exactly this severity, in order.
    QStringList logged(qlog::Severity severity) const { return capture.messagesAt(severity); }

    TestRoot root;
    quellmar::sim::SimBoard board;
    quellmar::sim::VarniskPlDevice* pl = nullptr;
    quellmar::sim::HostBlockModel* host = nullptr;
    quellmar::sim::ScanSeqModel* scan = nullptr;
    quellmar::sim::JorvaneDevice* jorvane = nullptr;
    quellmar::sim::DravikDevice* dravik = nullptr;
    LogCapture capture; // from construction to destruction
};
