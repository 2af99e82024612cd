// The beef workflow's overlay over the image: the current cow's visual tag
// (or cow number) and electronic ID, the detector's uterus and ovary lamps,
// the AI status line and progress bar, the estimated days pregnant, the key
// hints and the session's per-group counters, with the groups the last
// result matched highlighted. It reports the AI overlays' item type, so the
// AI replay finds it; a double click opens the review dialog.
#pragma once

#include "beef/BeefWorkflowTypes.h"
#include "coral/AgingResult.h"
#include "coral/AiDisplayItemBase.h"
#include "coral/CoralDetectorResult.h"
#include "coral/CoralInterpreters.h"
#include "core/Quellmar.h"

#include <QColor>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>

class BeefWorkflow;
class HidingFormLayout;
class QFormLayout;
class QHBoxLayout;
class QFrame;
class QProgressBar;

class BeefWorkflowUI : public QGraphicsProxyWidget {
    Q_OBJECT

public:
    // A lamp that is red, orange or green by its value. Writing m_value alone changes nothing on
    // screen; refresh() has to follow.
    class TrafficLight : public QWidget {
    public:
        TrafficLight(const QString& key, int fontPx, int orangeThreshold, int greenThreshold, QWidget* parent);
        void refresh();
        // Sits beside the lamp in the form row and is not its child, so hiding or deleting the
        // lamp does not affect it.
        QLabel* m_label = nullptr;
        QFrame* m_lamp = nullptr;
        int m_orangeThreshold = 0;
        int m_greenThreshold = 0;
        int m_value = 0;
        // The colour last painted. It starts invalid, which makes the first refresh() paint.
        QColor m_color;
    };

    // The number of one counter, together with the separate label for its name; setHighlighted
    // colours both.
    class CounterLabel : public QLabel {
    public:
        CounterLabel(const QString& name, int count, QWidget* parent = nullptr);
        void setHighlighted(bool on);
        bool isHighlighted() const { return m_highlighted; }
        // Shares the counter's parent and is not owned by the counter, so whoever removes the
        // counter has to delete this label too.
        QLabel* m_nameLabel = nullptr;
        QString m_name;
        bool m_highlighted = false;
    };

    // The age readout. Text and colour are independent: setText leaves the colour alone, while
    // setDays can change both.
    class DaysPregLabel : public QLabel {
    public:
        explicit DaysPregLabel(QWidget* parent = nullptr);
        void setColor(const QColor& color);
        void setDays(int days, const QColor& color, float delta = 0.f);
        QColor color() const { return m_color; }
        // Null until the overlay's constructor assigns it; setColor then keeps the title in the
        // readout's colour.
        QLabel* m_titleLabel = nullptr;
        // The colour for an unknown age, used by setDays for negative ages and by the overlay's
        // reset().
        QColor m_defaultColor;
        QColor m_color;
    };

    // The workflow may be null: the panel is still built, but without key icons, without the
    // signal connections and with no effect on a double click.
    BeefWorkflowUI(BeefWorkflow* workflow, QGraphicsItem* parent);

    int type() const override { return Quellmar::GraphicsType_Coral; }

    // For the tests and the desktop check.
    QWidget* container() const { return m_container; }
    QLabel* vidLabel() const { return m_vidLabel; }
    QLabel* eidLabel() const { return m_eidLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    DaysPregLabel* daysLabel() const { return m_daysPregLabel; }
    // Null for a key or name that is not present, as in counter() below.
    TrafficLight* light(const QString& key) const { return m_lights.value(key); }
    CounterLabel* counter(const QString& name) const { return m_counters.value(name); }
    // The map is a copy but its pointers are not: they stop being valid once updateCounters
    // rebuilds the rows, so they should not be kept.
    QMap<QString, CounterLabel*> counters() const { return m_counters; }
    QWidget* noSessionHint() const { return m_noSessionHint; }
    QWidget* sessionHints() const { return m_sessionHints; }
    QWidget* counterPanel() const { return m_counterPanel; }
    QColor progressColor() const { return m_progressColor; }
    QStringList highlightedGroups() const { return m_highlightedGroups; }
    QString vidRowLabel() const;

public slots:
    void handleAiResult(const QVariant& result);
    void handleDetectorResults(const CoralDetectorResult& results);
    void handleFeaturesFound(int numFeatures);
    void handleDiagnosticResults(const CoralDiagnosticResult& results);
    void handleAgingProgress(const AgingProgress& progress);
    void reset();
    void setDaysPregnant(int days);
    void setRequiredFeatureThreshold(int th);
    // Without values an unchanged list of names leaves the counts as they are, while new names
    // start at 0.
    void updateCounters(const QStringList& names, const QList<int>& values = {});
    void setCowTags(const QString& vid, const QString& eid);
    void setIdMode(BeefWorkflowTypes::SessionConfig::IdMode idMode);
    void setCowNumber(int number);
    void highlightMatchedGroups(const QStringList& matchedGroups);
    void clearCurrentHighlight();
    void setSessionActive(bool active);

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void updateLight(const QString& key, int value);
    void addLightRow(const QString& key, int fontPx, int orangeThreshold, int greenThreshold);
    void updateProgressBarColor(const QColor& color);
    void applyIdRowVisibility();
    void addToLayout(const QString& label, QWidget* field, int fontPx);
    void addToLayout(QLabel* label, QWidget* field);
    void addToLayout(QWidget* widget);
    QHBoxLayout* makeHintRow(const QString& text, const std::function<QIcon(QSize)>& icon);
    void fitPanel();

    // A QPointer turns null when the workflow is destroyed, so a later double click finds nothing
    // to call.
    QPointer<BeefWorkflow> m_workflow;
    QWidget* m_container = nullptr;
    HidingFormLayout* m_layout = nullptr;
    QLabel* m_vidLabel = nullptr;
    QLabel* m_eidLabel = nullptr;
    // Filled by addLightRow during construction and not changed afterwards; the lamps belong to
    // the container.
    QMap<QString, TrafficLight*> m_lights;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QColor m_defaultProgressColor;
    // The colour now in the bar's style sheet, kept so that updateProgressBarColor can skip
    // setting the same one for each progress report.
    QColor m_progressColor;
    DaysPregLabel* m_daysPregLabel = nullptr;
    QWidget* m_noSessionHint = nullptr;
    QWidget* m_sessionHints = nullptr;
    QWidget* m_counterPanel = nullptr;
    QFormLayout* m_counterLayout = nullptr;
    // Finds a counter by its name without the colon. Of a repeated name it holds only the last
    // label, so the layout, not this map, is used to remove the rows.
    QMap<QString, CounterLabel*> m_counters;
    // The groups last passed to highlightMatchedGroups, including names that have no counter at
    // the moment.
    QStringList m_highlightedGroups;
    // Together with m_sessionActive this decides which ID rows show, so a change to either has to
    // be followed by applyIdRowVisibility().
    BeefWorkflowTypes::SessionConfig::IdMode m_idMode = BeefWorkflowTypes::SessionConfig::IdMode::Both;
    bool m_sessionActive = false;
};
