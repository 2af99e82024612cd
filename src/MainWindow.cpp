#include "MainWindow.h"

#include "SigHandler.h"
#include "core/Log.h"
#include "settings/UserSettings.h"
#include "varnisk/CtrlVarnisk.h"

#include <QApplication>
#include <QFile>

MainWindow* MainWindow::m_Instance = nullptr;

MainWindow* MainWindow::Instance()
{
    if (!m_Instance) {
        m_Instance = new MainWindow;
        m_Instance->finalize();
    }
    return m_Instance;
}

void MainWindow::destroyInstance()
{
    delete m_Instance;
    m_Instance = nullptr;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The IP controller first: it creates the signal bridge and wires the
    // interrupts before any other hardware user exists.
    CtrlVarnisk::Instance();
    SigHandler::Instance()->setShutdownTarget(this);
    // Removing the current user ends in a restart of the application.
    UserSettings::setRestartHandler([] { SigHandler::Instance()->restartQuellmar(); });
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
}

QString MainWindow::getModelStyleSheet() const
{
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
