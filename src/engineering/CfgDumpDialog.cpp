#include "engineering/CfgDumpDialog.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "engineering/EngineeringHost.h"
#include "fileoperations/UsbUtil.h"
#include "input/BaseLineEdit.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "varnisk/VideoIP.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KeypadButtons.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

const char* const c_UsbDumpDir = "dunlithQYR/cfgDmp";

} // namespace

CfgDumpDialog::CfgDumpDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    auto* form = new QFormLayout;
    m_NameEdit = new BaseLineEdit(QString(), this);
    m_NameEdit->setObjectName(QStringLiteral("m_NameEdit"));
    auto* label = new QLabel(QStringLiteral("Dump Filename:"), this);
    label->setBuddy(m_NameEdit);
    form->addRow(label, m_NameEdit);
    auto* button = new BasePushButton(QStringLiteral("create dump"), this);
    form->addRow(button);
    addToContentLayout(form);
    connect(button, &QPushButton::clicked, this, &CfgDumpDialog::createDump);

    // The editor shows where the file goes: c_TempDir below the root, or the
    // folder below the stick's mount point as the mount table names it.
    QString dir = Quellmar::rootPath(quellmar::c_TempDir);
    const QString mount = UsbUtil::isUsbAttached() ? UsbUtil::getUsbMountPoint() : QString();
    if (!mount.isNull()) {
        const QString usbDir = QDir::cleanPath(mount + QLatin1Char('/') + QLatin1String(c_UsbDumpDir));
        if (QDir().mkpath(usbDir))
            dir = usbDir;
    }
    Settings* settings = Settings::Instance();
    const QString name =
        dumpFileName(settings->getProbeName(), settings->getExamTypeName(), QDateTime::currentDateTime());
    // Named as the device names it; createDump resolves it below the root.
    m_NameEdit->setText(Quellmar::devicePath(QDir::cleanPath(dir + QLatin1Char('/') + name)));
    // The whole path readable at once, within the screen.
    m_NameEdit->setMinimumWidth(
        qMin(m_NameEdit->fontMetrics().horizontalAdvance(m_NameEdit->text()) + 24, c_ScreenWidth - 200));
}

CfgDumpDialog::CfgDumpDialog(const QString& title, QWidget* parent)
    : CfgDumpDialog(title, c_Type, parent)
{
}

CfgDumpDialog::CfgDumpDialog(QWidget* parent)
    : CfgDumpDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

QString CfgDumpDialog::dumpFileName(const QString& probe, const QString& exam, const QDateTime& when)
{
    QString name = QStringLiteral("%1-%2-%3-%4")
                       .arg(probe, exam, when.date().toString(QStringLiteral("yyyyMMdd")),
                            when.time().toString(QStringLiteral("hh.mm.ss")));
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9]"));
    name.replace(other, QStringLiteral("-"));
    return name + QStringLiteral(".cfgDmp");
}

void CfgDumpDialog::createDump()
{
    std::vector<std::unique_ptr<DumpWrapper>> wrappers;
    EngineeringHost* host = EngineeringServices::Instance()->host();
    if (host && host->mainWindow() && parentWidget() == host->mainWindow()) {
        if (VideoIP* video = host->videoIP())
            wrappers.push_back(std::make_unique<DumpIPWrapper<VideoIP>>(video));
        else
            LOGE << "VideoIP is NULL";
        if (MultiFrameBufferCtrl* multiFB = host->multiFB())
            wrappers.push_back(std::make_unique<DumpIPWrapper<MultiFrameBufferCtrl>>(multiFB));
        else
            LOGE << "MultiFrameBufferCtrl is NULL";
    } else {
        LOGE << "MainWindow is NULL";
    }
    QList<DumpWrapper*> list;
    for (const auto& wrapper : wrappers)
        list << wrapper.get();
    // Used as typed: an absolute path is the device's, below the root; a
    // relative one against the working directory.
    const QString typed = m_NameEdit->text();
    const QString path = QFileInfo(typed).isAbsolute() ? Quellmar::rootPath(QDir::cleanPath(typed))
                                                       : QFileInfo(typed).absoluteFilePath();
    QWidget* window = host ? host->mainWindow() : nullptr;
    if (CtrlVarnisk::Instance()->dmpCfg(path, list))
        BaseNotifier::toastSuccess(QStringLiteral("Dump written: %1").arg(QFileInfo(typed).fileName()), 3000, window);
    else
        BaseNotifier::toastError(QStringLiteral("Dump NOT written: %1").arg(QFileInfo(typed).fileName()), 4000, window);
    back();
}
