// pexor: reads, writes and interactively modifies 32-bit words of the
// register window of one programmable-logic IP.
#include "ConsoleStreams.h"
#include "PexorOption.h"
#include "PlCommands.h"

#ifdef QUELLMAR_WITH_SIMBOARD
#include "simboard/SimBoard.h"
#endif

#include <QCoreApplication>
#include <QMetaObject>

int main(int argc, char* argv[])
{
#ifdef QUELLMAR_WITH_SIMBOARD
    // Only with QUELLMAR_BOARD=sim; refused without a root.
    if (!quellmar::sim::registerDefaultBoard())
        return 1;
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Trevanne");
    QCoreApplication::setApplicationName("pexor");
    QCoreApplication::setApplicationVersion("1.0");

    QCommandLineParser parser;
    parser.setApplicationDescription("Access PL memory");
    const QCommandLineOption help(QStringList{"h", "help"}, "Displays help on commandline options.");
    parser.addOption(help);

    QList<PexorOption*> commands{new PlRead, new PlWrite, new PlModify};
    for (PexorOption* command : qAsConst(commands))
        parser.addOption(command->getCommandLineOption());

    struct Device {
        QString shortName;
        QString longName;
        QString description;
        PexorOption::IpDevice device;
    };
    const QList<Device> devices{
        {"z", "varnisk", "Access memory form the Varnisk IP", PexorOption::Varnisk},
        {"v", "video", "Access memory from the Video IP", PexorOption::Video},
        {"f", "yselt", "Access memory from the Frame-Buffer-Composite IP", PexorOption::Yselt},
    };
    for (const Device& device : devices)
        parser.addOption(QCommandLineOption(QStringList{device.shortName, device.longName}, device.description));
    parser.addPositionalArgument("arg#", "", "arg1 arg2 ...");
    parser.process(app);

    [&] {
        if (parser.isSet(help)) {
            showHelp(parser.helpText(), commands, 0);
            return;
        }
        PexorOption* chosen = nullptr;
        int chosenCount = 0;
        for (PexorOption* command : qAsConst(commands)) {
            if (command->isSet(parser)) {
                chosen = command;
                ++chosenCount;
            }
        }
        if (chosenCount != 1) {
            logErr() << (chosenCount == 0 ? "Missing option!" : "Multiple options specified!");
            showHelp(parser.helpText(), commands, -1);
            return;
        }
        QObject::connect(chosen, &PexorOption::done, &app, [](const int& code) { QCoreApplication::exit(code); });

        int deviceCount = 0;
        PexorOption::IpDevice device = PexorOption::Invalid;
        for (const Device& d : devices) {
            if (parser.isSet(d.longName)) {
                device = d.device;
                ++deviceCount;
            }
        }
        if (deviceCount != 1) {
            logErr() << (deviceCount == 0 ? "Missing device!" : "Multiple devices specified!");
            showHelp(parser.helpText(), commands, -1);
            return;
        }
        chosen->setDevice(device);
        if (!chosen->parseArguments(parser.positionalArguments())) {
            showHelp(parser.helpText(), commands, -1);
            return;
        }
        QMetaObject::invokeMethod(chosen, "exec", Qt::QueuedConnection);
    }();

    const int code = app.exec();
    qDeleteAll(commands);
    return code;
}
