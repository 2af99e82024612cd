#include "MainWindow.h"

#include "DeviceEnvironment.h"
#include "core/Log.h"
#include "probe/Probe.h"
#include "secrets/SecretsProvider.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "varnisk/CtrlVarnisk.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QFile>

MainWindow* MainWindow::createInstance() { return new MainWindow; }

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
    wireVarnisk(CtrlVarnisk::Instance(), Settings::Instance());
    setObjectName("MainWindow");
    setWindowTitle("quellmar");
    setStyleSheet("QMainWindow { background-color: black; }");
}

MainWindow::~MainWindow() { LOGI << "MainWindow destroyed"; }

void MainWindow::finalize() { }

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
