/*
 * Shows one check box per service test and turns the ticked ones into a list of indices for a
 * reboot into maintenance. m_defs and m_checkBoxes are parallel: entry i of one belongs to entry i
 * of the other, and the focus, dependency and selection code all index them that way. Each toggle
 * runs enforceDependencies, so the boxes already reflect the requirements when Run Tests reads
 * them. The results of an earlier run open in a dialog of their own.
 */
#include "servicetests/ServiceTestDialog.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "servicetests/ServiceTestManager.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QPointer>
#include <QSet>

ServiceTestDialog::ServiceTestDialog(QWidget* parent)
    : ServiceTestDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

ServiceTestDialog::ServiceTestDialog(const QString& title, QWidget* parent)
    : ServiceTestDialog(title, c_Type, parent)
{
}

ServiceTestDialog::ServiceTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(title);
    QString error;
    const QList<ServiceTestDef> defs = ServiceTests::loadDefinitions(&error);
    // Without definitions the constructor ends here, before any check box or button is made.
    if (makeErrorDialog(defs.isEmpty(), QStringLiteral("Service test definitions unavailable.\n%1").arg(error)))
        return;
    bool debugMode = false;
    if (!Settings::Instance()->get(SettingName::DebugMode, debugMode)) {
        LOGE << "DebugMode setting not found; defaulting to selecting all tests";
        // Set again because the failed get may have written to it; false makes every listed test
        // start ticked.
        debugMode = false;
    }
    auto* layout = new QVBoxLayout;
    for (const ServiceTestDef& def : defs) {
        // Rows are therefore not positions in the loaded list, which is why the selection is built
        // from def.index and not from the row number.
        if (def.mfsOnly)
            continue;
        auto* box = new BaseCheckBox(def.label, this);
        box->setStyleSheet(QStringLiteral(
            "QCheckBox::indicator:checked:disabled { background-color: #ff732d; border: 1px solid #ff732d; }"));
        box->setChecked(debugMode ? def.defaultSelected : true);
        box->installEventFilter(this);
        // Connected after setChecked, so the initial ticks do not run the dependency pass over
        // half-filled lists; the single call after the loop settles them all.
        connect(box, &QCheckBox::toggled, this, &ServiceTestDialog::enforceDependencies);
        layout->addWidget(box);
        m_defs << def;
        m_checkBoxes << box;
    }
    enforceDependencies();

    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setObjectName(QStringLiteral("ServiceTestDescription"));
    // Measured in the font the style sheets give it, so no text is cut.
    m_descriptionLabel->ensurePolished();
    int width = 0;
    for (const ServiceTestDef& def : m_defs)
        width = qMax(width, m_descriptionLabel->fontMetrics().horizontalAdvance(def.description));
    // Sized for the widest description, so the panel need not change its width as the focus moves
    // from test to test.
    m_descriptionLabel->setMinimumWidth(width + 16);
    if (!m_defs.isEmpty())
        m_descriptionLabel->setText(m_defs.first().description);
    layout->addWidget(m_descriptionLabel);

    m_runButton = new BasePushButton(QStringLiteral("Run Tests"), this);
    m_showResultsButton = new BasePushButton(QStringLiteral("Show Last Results"), this);
    layout->addWidget(m_runButton);
    layout->addWidget(m_showResultsButton);
    // Decided once, when the dialog is built: a result file that appears later does not bring the
    // button up.
    m_showResultsButton->setVisible(QFileInfo::exists(Quellmar::rootPath(ServiceTestManager::getResultJsonPath())));
    addToContentLayout(layout);
    connect(m_runButton, &QPushButton::clicked, this, &ServiceTestDialog::handleRunClicked);
    connect(m_showResultsButton, &QPushButton::clicked, this, &ServiceTestDialog::handleShowResultsClicked);
}

// Shows the description of the check box that gains the focus. The label is tested because the
// boxes get this filter before the label exists. An object that is not a check box casts to null,
// is not found in the list and changes nothing. The event is passed on in each case.
bool ServiceTestDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_descriptionLabel && event->type() == QEvent::FocusIn) {
        const int row = m_checkBoxes.indexOf(qobject_cast<BaseCheckBox*>(watched));
        if (row >= 0)
            m_descriptionLabel->setText(m_defs[row].description);
    }
    return BaseDialog::eventFilter(watched, event);
}

// Ticks and locks the boxes that a ticked test requires. If A requires B, ticking A ticks B and
// disables it; unticking A enables B again but leaves it ticked. setChecked emits toggled, which
// leads back here, so the flag turns the nested calls away.
void ServiceTestDialog::enforceDependencies()
{
    if (m_updatingDependencies)
        return;
    m_updatingDependencies = true;
    // Gathered in full before any box is changed, so the outcome does not depend on the order of
    // the rows.
    QSet<QString> required;
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_checkBoxes[i]->isChecked())
            for (const QString& id : m_defs[i].requiredIds)
                required.insert(id);
    for (int i = 0; i < m_defs.size(); ++i) {
        const bool forced = required.contains(m_defs[i].id);
        if (forced)
            m_checkBoxes[i]->setChecked(true);
        m_checkBoxes[i]->setEnabled(!forced);
    }
    m_updatingDependencies = false;
}

// Locked boxes count as well, since only the tick is read. With indices 3, 5 and 8 and the first
// and last ticked the result is "3,8"; with nothing ticked it is empty, which handleRunClicked
// takes as no selection.
QString ServiceTestDialog::buildIndicesCsv() const
{
    QStringList indices;
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_checkBoxes[i]->isChecked())
            indices << QString::number(m_defs[i].index);
    return indices.join(QLatin1Char(','));
}

void ServiceTestDialog::handleRunClicked()
{
    const QString selection = buildIndicesCsv();
    if (selection.isEmpty()) {
        StaticMessageBox::showWarning(QStringLiteral("Service Tests"), QStringLiteral("No tests selected."), this,
                                      StaticMessageBox::Ok);
        return;
    }
    const int answer = StaticMessageBox::showQuestion(
        QStringLiteral("Run Service Tests"),
        QStringLiteral("The system will reboot into maintenance and run the selected tests.\nThis takes several "
                       "minutes. Continue?"),
        this, StaticMessageBox::Yes | StaticMessageBox::No, StaticMessageBox::NoButton);
    // Any answer but an explicit Yes leaves the system running.
    if (answer != StaticMessageBox::Yes)
        return;
    LOGW << "Starting service-test round trip with tests: " << selection;
    SigHandler::Instance()->rebootMaintWithTests(selection);
}

void ServiceTestDialog::handleShowResultsClicked()
{
    // sender() is valid only while the slot runs, so the button is noted now for the handler
    // below. The guarded pointer turns null if the button is destroyed before the results are
    // closed.
    QPointer<QWidget> origin = qobject_cast<QWidget*>(sender());
    QWidget* window = KitServices::Instance()->mainWindow();
    auto* dialog = new ServiceTestResultDialog(window ? window : parentWidget());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // show() returns at once, so the focus is restored from this handler. Having this dialog as
    // the context drops the connection if it is destroyed first. Without an origin, as when the
    // slot was called directly, the focus goes to the next child.
    connect(dialog, &QDialog::finished, this, [this, origin] {
        activateWindow();
        if (origin)
            origin->setFocus(Qt::OtherFocusReason);
        else
            focusNextChild();
    });
    dialog->show();
}
