/*
 * Edits the access point's band, channels, name and passphrase through the Wi-Fi manager. Combo
 * rows are built from the enums' keys, and the channel handlers translate a row back into an enum
 * value. Operator changes go to the manager, and its notification leads to
 * handleApConfigChanged(), which reloads the controls. During that reload m_Updating keeps the
 * combo boxes' signals from being sent back as new changes.
 */
#include "wireless/WifiDirectDialog.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "dialogs/BaseMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"

#include <QStackedWidget>

namespace {

// Looks the enum up by its name as a string; an unknown name gives an invalid QMetaEnum without
// keys, and so an empty list of labels.
QMetaEnum wifiEnum(const char* name)
{
    const QMetaObject& meta = WifiCommon::staticMetaObject;
    return meta.enumerator(meta.indexOfEnumerator(name));
}

// Channel rows follow the order of the enum's keys, not their values, so a value has to be
// searched for. The result is -1 if no key has it.
int indexOfValue(const QMetaEnum& meta, int value)
{
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (meta.value(i) == value)
            return i;
    }
    return -1;
}

} // namespace

// Turns a key such as "Band2G4" into "2G4", splits it at the G and joins the parts as "2.4 GHz".
// For "Band5G" the empty part after the G is skipped, which leaves "5 GHz".
QStringList WifiDirectDialog::buildBandLabels()
{
    const QMetaEnum bands = wifiEnum("WifiBand");
    QStringList labels;
    for (int i = 0; i < bands.keyCount(); ++i) {
        QString key = QString::fromLatin1(bands.key(i));
        key.remove(QStringLiteral("Band"));
        labels << QStringLiteral("%1 GHz").arg(key.split(QLatin1Char('G'), Qt::SkipEmptyParts).join('.'));
    }
    return labels;
}

// Splits a key at its underscores: the second part is the channel number and the rest are
// properties. A key ending in "_52_40MHzP_DFS" after its prefix becomes "52 (40MHz - DFS)"; the P
// and M variants of 40MHz read alike. There is one label per key, in key order, because the
// handlers use the row as key index.
QStringList WifiDirectDialog::buildChannelLabels(const QMetaEnum& channels)
{
    QStringList labels;
    for (int i = 0; i < channels.keyCount(); ++i) {
        const QString key = QString::fromLatin1(channels.key(i));
        QStringList parts = key.split(QLatin1Char('_'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            labels << key;
        } else if (parts.first() == QLatin1String("AUTO")) {
            labels << QStringLiteral("Auto");
        } else if (parts.size() == 2) {
            labels << parts.at(1);
        } else if (parts.size() > 2) {
            QStringList properties = parts.mid(2);
            for (QString& property : properties) {
                if (property == QLatin1String("40MHzP") || property == QLatin1String("40MHzM"))
                    property = QStringLiteral("40MHz");
            }
            labels << parts.at(1) + " (" + properties.join(QStringLiteral(" - ")) + ")";
        } else {
            labels << key;
        }
    }
    return labels;
}

WifiDirectDialog::WifiDirectDialog(QWidget* parent)
    : SettingsBaseDialog(QStringLiteral("WiFiDirect"), BaseDialog::Embedded, parent, true)
    , m_Manager(ConnectivityServices::Instance()->wifiManager())
    , m_2G4Enum(wifiEnum("Wifi2G4Channel"))
    , m_5GEnum(wifiEnum("Wifi5GChannel"))
{
    m_Band = new BaseComboBox(QStringLiteral("WifiFrequency"), buildBandLabels());
    addToLayout(m_Band, tr("Frequency"));

    m_ChannelStack = new QStackedWidget();
    // The combo box is passed as a reference to the member pointer, so the lambda fills in
    // m_Channel2G4 or m_Channel5G itself.
    const auto addChannelPage = [this](BaseComboBox*& combo, const char* name, const QMetaEnum& meta,
                                       const QString& label) {
        auto* page = new QWidget();
        auto* form = new HidingFormLayout();
        form->setContentsMargins(0, 0, 0, 0);
        // addToLayout() now fills this page's form, until setCurrentLayout(nullptr) below sends
        // rows to the dialog's own layout again.
        setCurrentLayout(form);
        combo = new BaseComboBox(QString::fromLatin1(name), buildChannelLabels(meta), page);
        addToLayout(combo, label);
        page->setStyleSheet(QStringLiteral("background-color: transparent"));
        page->setLayout(form);
        m_ChannelStack->addWidget(page);
    };
    addChannelPage(m_Channel2G4, "Wifi2G4Channel", m_2G4Enum, tr("2.4GHz Channel"));
    addChannelPage(m_Channel5G, "Wifi5GChannel", m_5GEnum, tr("5GHz Channel"));
    setCurrentLayout(nullptr);
    addToLayout(m_ChannelStack, QString());

    m_Ssid = new BaseLineEdit(QString());
    m_Ssid->setCommitOnEnter(true);
    addToLayout(m_Ssid, tr("SSID"));
    m_Passphrase = new BaseLineEdit(QString());
    m_Passphrase->setCommitOnEnter(true);
    // A secret: not shown to whoever stands beside the scanner.
    m_Passphrase->setEchoMode(QLineEdit::Password);
    addToLayout(m_Passphrase, tr("Passphrase"));

    // Loads the values before the signals are connected, so filling the controls reports nothing
    // to the manager.
    handleApConfigChanged();

    // The page switch has its own connection, ahead of the handler, so it also happens while
    // m_Updating silences the handler.
    connect(m_Band, QOverload<int>::of(&QComboBox::currentIndexChanged), m_ChannelStack,
            &QStackedWidget::setCurrentIndex);
    connect(m_Band, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WifiDirectDialog::handleFrequencyChanged);
    connect(m_Channel2G4, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WifiDirectDialog::handle2G4ChannelChanged);
    connect(m_Channel5G, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WifiDirectDialog::handle5GChannelChanged);
    // editingFinished also comes when the field merely loses the focus, so an unchanged text is
    // not sent.
    connect(m_Ssid, &QLineEdit::editingFinished, this, [this] {
        if (m_Manager && m_Ssid->text() != m_Manager->getApSsid())
            m_Manager->setApSsid(m_Ssid->text());
    });
    connect(m_Passphrase, &QLineEdit::editingFinished, this, [this] {
        if (m_Manager && m_Passphrase->text() != m_Manager->getApPassphrase())
            m_Manager->setApPassphrase(m_Passphrase->text());
    });
    if (m_Manager)
        connect(m_Manager, &WifiManager::notifyApConfigChanged, this, &WifiDirectDialog::handleApConfigChanged);
    finalize();
}

void WifiDirectDialog::handleApConfigChanged()
{
    if (!m_Manager)
        return;
    m_Updating = true;
    // The band's value serves directly as combo row and as page index. The enum's values must
    // therefore count up from 0 in key order, and the pages must be added in that order.
    const int band = int(m_Manager->getBand());
    m_Band->setCurrentIndex(band);
    m_ChannelStack->setCurrentIndex(band);
    const int index2G4 = indexOfValue(m_2G4Enum, int(m_Manager->get2G4Channel()));
    // A channel that the enum does not list leaves the current row as it is.
    if (index2G4 >= 0)
        m_Channel2G4->setCurrentIndex(index2G4);
    const int index5G = indexOfValue(m_5GEnum, int(m_Manager->get5GChannel()));
    if (index5G >= 0)
        m_Channel5G->setCurrentIndex(index5G);
    // A field the operator is editing is never overwritten.
    if (!m_Ssid->hasFocus())
        m_Ssid->setText(m_Manager->getApSsid());
    if (!m_Passphrase->hasFocus())
        m_Passphrase->setText(m_Manager->getApPassphrase());
    m_Updating = false;
}

void WifiDirectDialog::handleFrequencyChanged(int index)
{
    if (m_Updating || !m_Manager)
        return;
    if (index == WifiCommon::Band5G && !m_Manager->supports5G()) {
        BaseMessageBox* box = BaseMessageBox::warningOk(tr("5 GHz Unavailable"),
                                                        tr("5 GHz Wi-Fi is not available on this device."), this);
        // open() does not wait for the operator, so the reload below puts the old band back while
        // the message is still showing.
        box->open();
        box->adjustSize();
        handleApConfigChanged();
        return;
    }
    if (!m_Manager->setBand(WifiCommon::WifiBand(index)))
        handleApConfigChanged();
}

void WifiDirectDialog::handle2G4ChannelChanged(int index)
{
    if (m_Updating || index < 0 || !m_Manager)
        return;
    // The row is a key index and has to be turned into the enum's value; a cleared selection (-1)
    // was already dropped above.
    m_Manager->set2G4Channel(WifiCommon::Wifi2G4Channel(m_2G4Enum.value(index)));
}

void WifiDirectDialog::handle5GChannelChanged(int index)
{
    if (m_Updating || index < 0 || !m_Manager)
        return;
    m_Manager->set5GChannel(WifiCommon::Wifi5GChannel(m_5GEnum.value(index)));
}
