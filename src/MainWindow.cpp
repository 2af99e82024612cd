#include "MainWindow.h"

#include "DeviceEnvironment.h"
#include "ShellCatalogues.h"
#include "catalogues/ScanSettingsFactory.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "graphicsItems/OverlayResources.h"
#include "probe/Probe.h"
#include "secrets/SecretsProvider.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "varnisk/CtrlVarnisk.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QFile>

MainWindow* MainWindow::createInstance()
{
    return new MainWindow;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The IP controller first: it creates the signal bridge and wires the
    // interrupts before any other hardware user exists.
    CtrlVarnisk::Instance();
    // The secrets next, before anything that needs them (the probe scripts'
    // passphrase): an enciphered file is deciphered in the background.
    m_SecretsDecrypter = hostSecretsDecrypter(CtrlVarnisk::Instance());
    SecretsProvider::startAsync(m_SecretsDecrypter.get());
    connect(SigHandler::Instance(), &SigHandler::shutdownRequested, this, &MainWindow::shutdown, Qt::QueuedConnection);
    // The registry is built with the device's texts and handed what it
    // drives, before any subsystem asks for it.
    Settings::setEnvironment(deviceSettingsEnvironment());
    wireSettings(Settings::Instance(), Probe::Instance());
    // The probe descriptions and the scan catalogue of the resources.
    const QString json = QString::fromLatin1(Quellmar::c_ResourcesDir) + QStringLiteral("/json/");
    Settings::Instance()->setProbeJsonDir(Quellmar::rootPath(json));
    Settings::Instance()->loadSettings(Quellmar::rootPath(json + ScanSettingsFactory::SettingsFile),
                                       new ScanSettingsFactory(Probe::Instance()));
    wireVarnisk(CtrlVarnisk::Instance(), Settings::Instance());
    // The overlay pictures, before the first overlay item loads one.
    initOverlayResources();
    m_Catalogues = std::make_unique<ShellCatalogues>();
    m_Catalogues->load(Settings::Instance());
    setObjectName("MainWindow");
    setWindowTitle("quellmar");
    setStyleSheet("QMainWindow { background-color: black; }");
}

MainWindow::~MainWindow()
{
    LOGI << "MainWindow destroyed";
}

void MainWindow::finalize()
{
    m_Catalogues->reapply(Settings::Instance());
}

QString MainWindow::getModelStyleSheet() const
{
    initKitResources();
    QFile file(":/qss/base_style.qss");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MainWindow::shutdown()
{
    LOGI << "Shutdown";
    qApp->quit();
}
