// The choice of service tests and the start of the round trip through the
// maintenance image: one check box per test of the definitions file (all
// on, or in debug mode those marked "default"), the tests a checked test
// requires forced on, the focused test's description below, "Run Tests"
// (asks, then writes "boot_maint" and "run_tests" and reboots) and "Show
// Last Results" while the last run's summary exists.
#pragma once

#include "dialogs/BaseDialog.h"
#include "servicetests/ServiceTests.h"

#include <QList>

class BaseCheckBox;
class BasePushButton;
class QLabel;

class ServiceTestDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Service Tests";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    ServiceTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    ServiceTestDialog(const QString& title, QWidget* parent);
    explicit ServiceTestDialog(QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

    const QList<ServiceTestDef>& definitions() const { return m_defs; }
    const QList<BaseCheckBox*>& checkBoxes() const { return m_checkBoxes; }
    QLabel* descriptionLabel() const { return m_descriptionLabel; }
    BasePushButton* runButton() const { return m_runButton; }
    BasePushButton* showResultsButton() const { return m_showResultsButton; }
    // The checked rows' file positions joined by ",".
    QString buildIndicesCsv() const;

public slots:
    void handleRunClicked();
    void handleShowResultsClicked();

private:
    // One level of requirements per pass: a box a pass has just forced on
    // passes its own requirements on at the next toggle.
    void enforceDependencies();

    QList<ServiceTestDef> m_defs;
    QList<BaseCheckBox*> m_checkBoxes;
    QLabel* m_descriptionLabel = nullptr;
    BasePushButton* m_runButton = nullptr;
    BasePushButton* m_showResultsButton = nullptr;
    bool m_updatingDependencies = false;
};
