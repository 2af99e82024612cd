// The set-up of a new pregnancy-check session: the herd's name, how cows
// are identified and tags typed, the herd's breeding dates (AI, bulls in,
// bulls pulled) and how the breeding window they give, the possible days
// pregnant on the day of the visit, is divided into up to four age groups,
// oldest first. Start Session checks the entries, writes the herd (when
// new), the session configuration (when it differs from the one the dialog
// was seeded with) and a new visit, and accepts; the caller then reads the
// visit's id. Breeding dates are never carried over from an earlier visit.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "dialogs/BaseDialog.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <array>

class BaseComboBox;
class BaseDateTimeEdit;
class BaseLineEdit;
class BasePushButton;
class BeefWorkflowDb;
class GridNavigationController;
class QFrame;
class QWidget;

class BeefWorkflowDialog : public BaseDialog {
    Q_OBJECT

public:
    struct DateRow {
        BaseDateTimeEdit* edit = nullptr;
        BasePushButton* button = nullptr;
        QLabel* label = nullptr;
    };
    enum class Gate { Ready = 0, NeedDates = 1, AiOnly = 2 };
    struct Window {
        bool valid = false;
        int maxDays = 0;
        int minDays = 0;
        int lengthDays = 0;
        bool topLockedToAi = false;
        bool bullsStillOut = false;
        bool topAtAgingLimit = false;
        bool bottomAtAgingLimit = false;
    };
    struct GroupBounds {
        int maxDays = 0;
        int minDays = 0;
        int span = 0;
    };
    class GroupCard {
    public:
        struct Content {
            QString name;
            QString topNote;
            QString bottomNote;
            QString role;
            QString dayRange;
            QString dateRange;
            QColor accent;
            int span = 0;
            bool isAuto = false;
        };
        explicit GroupCard(QWidget* parent);
        void apply(const Content& content);

        QFrame* frame = nullptr;
        BaseLineEdit* nameEdit = nullptr;
        QLabel* topNote = nullptr;
        QLabel* bottomNote = nullptr;
        QLabel* role = nullptr;
        QLabel* dayRange = nullptr;
        QLabel* dateRange = nullptr;
        BasePushButton* minus = nullptr;
        BasePushButton* plus = nullptr;
        QLabel* spanLabel = nullptr;
        QLabel* spanDays = nullptr;
        QLabel* autoLabel = nullptr;
        QLabel* autoSpan = nullptr;
        QLabel* autoDays = nullptr;
    };

    // icons: the keys the keypad hint draws (named in words without them).
    BeefWorkflowDialog(const QString& herdName, const QUuid& visitId, BeefWorkflowDb* db, QWidget* parent,
                       const BeefKeyIcons& icons = BeefKeyIcons());
    ~BeefWorkflowDialog() override;

    QUuid getSelectedVisitId() const { return m_SelectedVisitId; }

public slots:
    void handleStartSessionClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The set-up column and the dates.
    void buildUi(const QString& herdName, const QUuid& visitId);
    QWidget* buildSetupColumn(const QString& herdName);
    DateRow createDateRow(QFormLayout* form, const QString& labelText, int defaultDaysAgo);
    static void setDateRow(const DateRow& row, const QDate& date);
    static QDate getDateFromRow(const DateRow& row);
    static void setDateRowEnabled(const DateRow& row, bool on);
    void normalizeDates();
    void handleDatesChanged();
    void updateKeypadHint();
    BeefWorkflowTypes::SessionConfig resolveSeedConfig(const QUuid& visitId) const;
    void applyConfigToUi(const BeefWorkflowTypes::SessionConfig& config);
    void seedIdModeWidgets(BeefWorkflowTypes::SessionConfig::IdMode mode);
    void seedTagEntryWidget(BeefWorkflowTypes::SessionConfig::TagEntry value);
    void rewireNavigation();
    BeefWorkflowTypes::SessionConfig buildConfigFromUi() const;
    void showCriticalError(const QString& message, const QString& title, const char* function, int line);
    Gate computeGate() const;
    QDate today() const { return m_Now.date(); }

    // The group column.
    QWidget* buildGroupColumn();
    Window computeWindow() const;
    void refreshWindow() { m_Window = computeWindow(); }
    QString getGateHintText(Gate gate) const;
    int getVisibleGroupCount() const;
    int getSpanOf(int index) const;
    int getAutoSpan() const;
    QString getGroupName(int index) const;
    void captureNames();
    QVector<GroupBounds> computeGroupBounds() const;
    void clampSpans();
    void adjustSpan(int index, int delta);
    void adjustGroupCount(int delta);
    void rebuildCards();
    void refreshCards();
    void refreshSummaryBar();
    void updateStartEnabled();
    void applyDefaultGroupConfig();
    QVector<int> getSpansFromConfig(const BeefWorkflowTypes::SessionConfig& config) const;

    BeefWorkflowDb* m_Db;
    BeefKeyIcons m_KeyIcons;
    BaseLineEdit* m_HerdEdit = nullptr;
    BaseComboBox* m_CowIdCombo = nullptr;
    BaseComboBox* m_TagEntryCombo = nullptr;
    DateRow m_AiRow;
    DateRow m_BullsIntroRow;
    DateRow m_BullsPulledRow;
    QWidget* m_HintPanel = nullptr;
    QWidget* m_HintArrows = nullptr;
    QLabel* m_HintA = nullptr;
    QLabel* m_HintB = nullptr;
    QLabel* m_HintC = nullptr;
    QLabel* m_HintD = nullptr;
    BasePushButton* m_CountMinus = nullptr;
    BasePushButton* m_CountPlus = nullptr;
    QLabel* m_CountLabel = nullptr;
    int m_GroupCount = 0;
    QVector<int> m_Spans;
    QStringList m_Names;
    Window m_Window;
    QFrame* m_WindowFrame = nullptr;
    QLabel* m_WindowRangeLabel = nullptr;
    QLabel* m_SummaryLabel = nullptr;
    QWidget* m_CardContainer = nullptr;
    std::array<GroupCard*, 4> m_Cards{};
    QFrame* m_Placeholder = nullptr;
    QLabel* m_PlaceholderHint = nullptr;
    BasePushButton* m_StartButton = nullptr;
    BasePushButton* m_CancelButton = nullptr;
    bool m_Updating = false;
    GridNavigationController* m_Navigator = nullptr;
    QDateTime m_Now;
    QUuid m_SelectedVisitId;
    BeefWorkflowTypes::SessionConfig m_SeedConfig;
};
