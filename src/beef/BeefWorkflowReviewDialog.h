// The browser of the beef workflow's stored data: a herd and one of its
// visits, the visit's summary figures, its scan results in a sortable
// table and the proof-of-pregnancy image of the selected cow. From here
// the operator starts a new session or continues the selected visit's,
// exports the visit's report to the USB stick (on a thread of its own,
// behind a progress box) and deletes a herd or a visit with everything
// that belongs to them; nothing else is written to the store.
//
// Soft keys: Start, Continue, Export, (empty), Back. Arrows move between
// the selectors, their Delete buttons and the table's header; Down on the
// header enters the table, Up in its first row returns to the header.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "dialogs/BaseDialog.h"

#include <QPointer>
#include <QUuid>
#include <QVector>

class BaseComboBox;
class BasePushButton;
class BeefWorkflow;
class BeefWorkflowDb;
class BeefWorkflowDialog;
class GridNavigationController;
class QTableWidget;
class QThread;
class QTimer;

class BeefWorkflowReviewDialog : public BaseDialog {
    Q_OBJECT

public:
    BeefWorkflowReviewDialog(BeefWorkflowDb* db, BeefWorkflow* workflow, QWidget* parent);
    ~BeefWorkflowReviewDialog() override;

    void preselect(const QUuid& ranchId, const QUuid& visitId);
    QUuid getCurrentRanchId() const;
    QUuid getCurrentVisitId() const;

signals:
    void notifyNewSessionRequested(const QUuid& visitId);
    void notifyContinueSessionRequested(const QUuid& visitId);

private slots:
    void handleRanchChanged(int index);
    void handleVisitChanged(int index);
    void handleStartClicked();
    void handleContinueClicked();
    void handleExportClicked();
    void handleScanSelectionChanged();
    void handleDeleteRanchClicked();
    void handleDeleteVisitClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    QAction* setSoftKey(int slot, const QString& text, void (BeefWorkflowReviewDialog::*member)());
    void populateRanches();
    void populateVisits(const QUuid& ranchId);
    void populateSummary(const QVector<BeefWorkflowTypes::ScanResult>& results,
                         const QVector<BeefWorkflowTypes::SessionConfig>& configs);
    void populateScanResults(const QVector<BeefWorkflowTypes::ScanResult>& results,
                             const QVector<BeefWorkflowTypes::GroupConfig>& groups);
    void updateProofPreview();
    const QVector<BeefWorkflowTypes::Cow>& getVisitCows();
    void invalidateCowCache();

    BeefWorkflowDb* m_Db = nullptr;
    // The workflow's key artwork, for the set-up dialog's hint.
    BeefKeyIcons m_KeyIcons;
    QVector<BeefWorkflowTypes::Cow> m_VisitCows;
    QUuid m_CowsVisit;
    QPointer<BeefWorkflowDialog> m_SetupDialog;
    BaseComboBox* m_RanchCombo = nullptr;
    BaseComboBox* m_VisitCombo = nullptr;
    BasePushButton* m_DeleteRanchButton = nullptr;
    BasePushButton* m_DeleteVisitButton = nullptr;
    QLabel* m_DatesLabel = nullptr;
    QLabel* m_GroupWindowsLabel = nullptr;
    QTableWidget* m_SummaryTable = nullptr;
    QTableWidget* m_ScanTable = nullptr;
    QLabel* m_ProofPreview = nullptr;
    QTimer* m_PreviewTimer = nullptr;
    QAction* m_ContinueAction = nullptr;
    QAction* m_ExportAction = nullptr;
    QThread* m_ExportThread = nullptr;
    GridNavigationController* m_Navigator = nullptr;
};
