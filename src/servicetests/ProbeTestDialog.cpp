/*
 * Offers the known probe names in an editable combo box and connects two buttons to the Probe and
 * SigHandler singletons. The shorter constructors delegate to the one with three arguments, which
 * builds the whole panel. updateProbe settles every check on the name before it touches the probe,
 * then keeps a fixed order: read the area, detach, write, attach. The front-end test leaves this
 * dialog as a reboot request, and its outcome is not handled here.
 */
#include "servicetests/ProbeTestDialog.h"

#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "probe/Probe.h"
#include "servicetests/ServiceTests.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "utilities/JsonFile.h"
#include "widgets/KeypadButtons.h"

#include <QDir>
#include <QJsonObject>

#include <cmath>

ProbeTestDialog::ProbeTestDialog(QWidget* parent)
    : ProbeTestDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

ProbeTestDialog::ProbeTestDialog(const QString& title, QWidget* parent)
    : ProbeTestDialog(title, c_Type, parent)
{
}

ProbeTestDialog::ProbeTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    usePanelLook(title);
    setFixedHeight(225);
    QDir dir = Settings::Instance()->getProbeJsonDir();
    dir.setNameFilters({QStringLiteral("*.jsonc")});
    QStringList names;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files)) {
        QJsonObject json;
        QJsonParseError parseError{};
        // A file that cannot be read as JSON, or that has no "ProbeConfig" key, is left out of the
        // list without a message.
        if (JsonFile::readJsonFile(entry.absoluteFilePath(), json, &parseError) &&
            json.contains(QStringLiteral("ProbeConfig"))) {
            // baseName() stops at the first dot, so "abc.v2.jsonc" is offered as "abc".
            names << entry.baseName();
            LOGI << "Probe Json file " << entry.fileName();
        }
    }
    m_probeName = new BaseComboBox(QStringLiteral("ProbeName"), names, this);
    m_probeName->enableEditing();
    // Set after editing is enabled: a QComboBox that is not editable takes only a text from its
    // list, while an editable one also shows an attached probe that has no description file.
    m_probeName->setCurrentText(Probe::Instance()->getAttachedProbe());
    m_serialNumber = new BaseLineEdit(this);
    m_updateButton = new BasePushButton(QStringLiteral("Update"), this);
    m_runButton = new BasePushButton(QStringLiteral("Run Front-End Test"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Probe Name"), m_probeName);
    form->addRow(QStringLiteral("Probe S/N"), m_serialNumber);
    form->addRow(m_updateButton);
    form->addRow(m_runButton);
    addToContentLayout(form);
    setTabOrder(m_probeName, m_serialNumber);
    setTabOrder(m_serialNumber, m_updateButton);
    setTabOrder(m_updateButton, m_runButton);
    connect(m_runButton, &QPushButton::clicked, this, &ProbeTestDialog::handleRunProbeServiceTestClicked);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { updateProbe(); });
}

void ProbeTestDialog::updateProbe()
{
    const QString name = m_probeName->currentText();
    // Doubles as the verdict: only its emptiness is tested below, so isSafeProbeName has to fill
    // it when it refuses a name. The size test runs only for a name that passed, and so cannot
    // replace the first reason. The size reported is in UTF-8 bytes, where a letter such as "ä"
    // counts as two.
    QString why;
    // Checked before the probe is detached: a name the EEPROM refuses would
    // leave it detached, and the attach under that name stops scanning.
    if (Quellmar::isSafeProbeName(name, &why) && !Probe::fitsEepromRecord(name))
        why = QStringLiteral("'%1' has %2 bytes; the probe's EEPROM holds at most %3")
                  .arg(name)
                  .arg(name.toUtf8().size())
                  .arg(Probe::c_EepromRecordBytes - 2);
    if (!why.isEmpty()) {
        LOGE << "Probe name refused: " << why;
        StaticMessageBox::showWarning(QStringLiteral("Probe Name"),
                                      QStringLiteral("The probe name was not written:\n%1").arg(why), this,
                                      StaticMessageBox::Ok);
        return;
    }
    Probe* probe = Probe::Instance();
    // The format's area, read while the probe is attached: a detached probe
    // answers the whole screen, which would lay the image over the top bar
    // and the soft keys. The area the image was given, where the format
    // has one, else the image's own rectangle.
    const QRectF given = probe->getFormat().activeArea;
    const QRectF area = given.isEmpty() ? probe->getActiveAreaRect() : given;
    LOGD << "Detach probe";
    probe->detachProbe();
    LOGD << "Update Probe EEPROM";
    probe->updateProbeEeprom(name);
    LOGD << "Attach probe again";
    // The edges are rounded, not the size, so that the right and bottom edges stay on the nearest
    // pixel. With x 10.4 and width 20.3, left is 10 and the right edge 30.7 becomes 31, which
    // gives a width of 21; rounding the width alone would give 20 and end at 30.
    const int left = int(std::lround(area.x()));
    const int top = int(std::lround(area.y()));
    const int width = int(std::lround(area.x() + area.width())) - left;
    const int height = int(std::lround(area.y() + area.height())) - top;
    probe->attachProbe(name, QRect(left, top, width, height));
}

// Only the first definition that needs a probe is offered: the loop returns after its question,
// whatever the answer. The mfsOnly mark, by which ServiceTestDialog leaves tests out, is not
// looked at here.
void ProbeTestDialog::handleRunProbeServiceTestClicked()
{
    QString error;
    const QList<ServiceTestDef> defs = ServiceTests::loadDefinitions(&error);
    for (const ServiceTestDef& def : defs) {
        if (!def.needsProbe)
            continue;
        const int answer = StaticMessageBox::showQuestion(
            QStringLiteral("Front-End Test"),
            QStringLiteral("The system will reboot into maintenance and run the front-end probe test.\nThis takes "
                           "several minutes. Continue?"),
            this, StaticMessageBox::Yes | StaticMessageBox::No, StaticMessageBox::NoButton);
        // The argument is a list of test indices as text, here with a single entry;
        // ServiceTestDialog passes several, separated by commas.
        if (answer == StaticMessageBox::Yes)
            SigHandler::Instance()->rebootMaintWithTests(QString::number(def.index));
        return;
    }
    // Reached when the definitions could not be loaded or none of them needs a probe; the text
    // from loadDefinitions, if there is one, becomes the second line.
    StaticMessageBox::showWarning(QStringLiteral("Front-End Test"),
                                  QStringLiteral("No probe service test is defined.\n%1").arg(error), this,
                                  StaticMessageBox::Ok, StaticMessageBox::NoButton);
}
