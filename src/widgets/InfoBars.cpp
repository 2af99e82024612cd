/*
 * Builds the two bars and fills their labels from the Settings registry, so both show values
 * before any outside signal arrives. From then on the side bar's readings change through its
 * setter slots, while the user, clinic name and exam type follow the registry's own signals. The
 * clock runs on a timer of one second. The labels are children of their bar and are created before
 * the first update that writes to them, an order the constructors must keep.
 */
#include "widgets/InfoBars.h"

#include "core/Log.h"
#include "settings/ExamTypeSetting.h"
#include "settings/Settings.h"
#include "settings/UserSettings.h"
#include "widgets/OutsideTextLabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <algorithm>

SideInfoBar::SideInfoBar(QWidget* parent, GrayMapSource* grayMap)
    : QWidget(parent)
    , m_GrayMapSource(grayMap)
{
    // The width is fixed at 64 px and the height may run from 713 to 768; the two stretches in the
    // column take up the difference.
    setMinimumSize(64, 713);
    setMaximumSize(64, 768);
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    setObjectName(QStringLiteral("SideBarInfo"));

    m_GrayMap = new QLabel(this);
    m_GrayMap->setObjectName(QStringLiteral("grayMap"));
    m_GrayMap->setFixedSize(30, 256);
    // The label must have its fixed size by now, as updateGrayMap takes the picture's width from
    // it. The source is called from within this constructor, so it must be ready to answer.
    if (m_GrayMapSource)
        updateGrayMap();

    const QString probe = Settings::Instance()->getProbeName();
    // Only a null name becomes "None"; a name that is empty but not null is shown as it is.
    m_Probe = new OutsideTextLabel(probe.isNull() ? QStringLiteral("None") : probe, this);
    m_Probe->setObjectName(QStringLiteral("probeLabel"));
    m_Mode = new QLabel(QStringLiteral("B"), this);
    m_Mode->setObjectName(QStringLiteral("scanningModeLabel"));
    m_Depth = settingLabel(SettingName::Depth, "0", "cm", "depthLabel", "");
    m_Frequency = settingLabel(SettingName::Frequency, "NONE", "", "freqLabel", "");
    m_Gain = settingLabel(SettingName::Gain, "0", "dB", "gainFieldLabel", "G ");
    m_NearGain = settingLabel(SettingName::NearGain, "0", "dB", "nearFieldLabel", "N ");
    m_FarGain = settingLabel(SettingName::FarGain, "0", "dB", "farFieldLabel", "F ");
    m_FrameRate = new QLabel(QStringLiteral("0Hz"), this);
    m_FrameRate->setObjectName(QStringLiteral("frameRateLabel"));
    m_User = new OutsideTextLabel(QString(), this);
    m_User->setObjectName(QStringLiteral("currentUserLabel"));
    updateUser();
    // Every switch of the user (the users dialog, a remote "set;User;..."),
    // shows at once: the bar stays shown through live scanning, Review and
    // the menus, so no show would bring the new name.
    if (UserSettings* users = Settings::Instance()->getUserSetting())
        connect(users, &SettingsObject::currentOptionChanged, this, &SideInfoBar::updateUser);

    auto* iconRow = new QHBoxLayout;
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(0);
    m_UsbIcon = new QSvgWidget(QStringLiteral(":/icons/usb-drive-fill.svg"), this);
    // Hidden from the start; whoever shows it gets at it through getUsbIcon.
    m_UsbIcon->hide();
    m_UsbIcon->setObjectName(QStringLiteral("usbDevice"));
    m_UsbIcon->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
    m_UsbIcon->setFocusPolicy(Qt::NoFocus);
    iconRow->addWidget(m_UsbIcon);

    column->addWidget(m_Probe, 0, Qt::AlignRight);
    column->addWidget(m_Mode, 0, Qt::AlignRight);
    column->addStretch();
    for (QLabel* label : {m_FrameRate, m_Depth, m_Frequency, m_Gain, m_NearGain, m_FarGain})
        column->addWidget(label, 0, Qt::AlignRight);
    column->addStretch();
    column->addWidget(m_GrayMap, 0, Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(m_User, 0, Qt::AlignHCenter | Qt::AlignBottom);
    column->addLayout(iconRow);
}

// Reads the setting once and doesn't follow it. The setter slots later replace the whole text, so
// prefix and unit are not added again there and must be part of what they are given.
QLabel* SideInfoBar::settingLabel(const SettingKey& setting, const char* fallback, const char* unit,
                                  const char* objectName, const char* prefix)
{
    // Stays only when the setting is missing, which is also logged: for the gain, "G " + "0" +
    // "dB" gives "G 0dB".
    QString text = QString::fromLatin1(prefix) + QString::fromLatin1(fallback) + QString::fromLatin1(unit);
    if (SettingsObject* object = Settings::Instance()->getSetting(setting)) {
        const QString own = object->getUnit();
        // The setting's own unit goes before the one passed in.
        text = QString::fromLatin1(prefix) + object->convertOptionToString(object->getCurrentOption()) +
            (own.isEmpty() ? QString::fromLatin1(unit) : own);
    } else
        LOGE << QStringLiteral("%1 setting not found!").arg(setting.name());
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

void SideInfoBar::updateGrayMap()
{
    if (!m_GrayMapSource)
        return;
    // One row per entry, with level 0 at the top: 256 entries fill the label's 256 px exactly. An
    // empty array gives a null image, and the label then shows no picture.
    const QByteArray map = m_GrayMapSource->getGrayMap();
    // Input levels on the left half, the table's output on the right. Rows
    // are written whole: the picture is drawn again at each change of the
    // table (three at the start), and a pixel's setter costs a detach check.
    QImage image(m_GrayMap->width(), map.size(), QImage::Format_RGB32);
    const int half = image.width() / 2;
    for (int y = 0; y < map.size(); ++y) {
        // A plain char may be signed; the cast reads byte 0xC8 as 200, not -56.
        const int m = static_cast<unsigned char>(map.at(y));
        // Format_RGB32 keeps 32 bits per pixel, which is what lets a scan line be written as QRgb
        // values.
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row, row + half, qRgb(y, y, y));
        // With the label's 30 px, columns 0 to 14 show the input and 15 to 29 the output: if entry
        // 100 holds 180, row 100 is grey 100 beside grey 180. A table that changes nothing makes
        // both halves alike.
        std::fill(row + half, row + image.width(), qRgb(m, m, m));
    }
    m_GrayMap->setPixmap(QPixmap::fromImage(image));
}

// Asks the registry for the name instead of using the option the signal carries, so the
// constructor, the signal and showEvent can share it.
void SideInfoBar::updateUser()
{
    m_User->setText(Settings::Instance()->getCurrentUserName());
}

void SideInfoBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Also covers the case where the registry had no user setting at construction and no signal
    // was connected.
    updateUser();
    emit refreshRequested();
}

TopScanningInfo::TopScanningInfo(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(768, 25);
    setFixedSize(768, 25);
    setSizePolicy(QSizePolicy());
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_ClinicName = new OutsideTextLabel(QString(), this);
    m_ClinicName->setObjectName(QStringLiteral("clinicName"));
    m_ClinicName->setStyleSheet(QStringLiteral("color: #ff732d; background: transparent;"));
    Settings* settings = Settings::Instance();
    // updateClinicName writes to m_ClinicName, so the label has to exist before this call. When
    // connecting fails, the default name is put through the same slot and so gets its sign too.
    if (!settings->connectToSetting(SettingName::ClinicName, this, &TopScanningInfo::updateClinicName, true)) {
        LOGE << "Failed to get clinic name";
        updateClinicName(QStringLiteral("Trevanne"));
    }
    m_DateTime = new QLabel(this);
    m_DateTime->setObjectName(QStringLiteral("dateTime"));
    m_DateTime->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    updateDateTime();
    // The clinic name and the clock have the same stretch, so spare width is shared evenly and the
    // exam type between them stays near the middle.
    row->addWidget(m_ClinicName, 1, Qt::AlignLeft);
    row->addStretch();
    m_ExamType = new OutsideTextLabel(settings->getExamTypeName(), this);
    // The signal brings later changes only; the first text was read from the settings above. With
    // this as the context object, the connection ends with the bar.
    if (ExamTypeSetting* exam = settings->getExamTypeSetting())
        connect(exam, &SettingsObject::currentOptionChanged, this,
                [this](const QVariant& option) { m_ExamType->setText(option.toString()); });
    m_ExamType->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(m_ExamType, 0);
    row->addStretch();
    row->addWidget(m_DateTime, 1, Qt::AlignRight);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TopScanningInfo::updateDateTime);
    // The text shows minutes, so a tick each second keeps it about a second behind the real change
    // of minute at most.
    timer->start(1000);
}

QString TopScanningInfo::dateTimeFormat() const
{
    // Five past three in the afternoon reads 15:05 in the first format and 3:05 PM in the second.
    return m_Format24h ? QStringLiteral("MMM dd, yyyy hh:mm") : QStringLiteral("MMM dd, yyyy h:mm AP");
}

void TopScanningInfo::updateDateTime()
{
    // English month names whatever the locale, as the device shows them.
    m_DateTime->setText(QLocale::c().toString(QDateTime::currentDateTime(), dateTimeFormat()));
}

void TopScanningInfo::setFormat24h(bool format24h)
{
    m_Format24h = format24h;
    // Rewrites the text at once instead of leaving the old format up until the next tick.
    updateDateTime();
}

void TopScanningInfo::updateClinicName(const QVariant& value)
{
    QString text = value.toString();
    // An exact, case-sensitive match with the default name. The sign is added to the shown text
    // only; the setting is not written.
    if (text == QLatin1String("Trevanne"))
        text += QStringLiteral("\u00a9");
    m_ClinicName->setText(text);
}
