// A diagnostic text block with the pregnancy model's raw numbers: the four
// detector scores, the number of features found and the pregnancy score,
// in percent, right-aligned in the top right corner of the image area.
#pragma once

#include "coral/CoralDetectorResult.h"
#include "coral/CoralInterpreters.h"

#include <QColor>
#include <QGraphicsSimpleTextItem>
#include <QObject>

class CoralResultsItem : public QObject, public QGraphicsSimpleTextItem {
    Q_OBJECT

public:
    static constexpr int c_SceneWidth = 1024;
    static constexpr int c_Top = 16;

    explicit CoralResultsItem(QObject* parent = nullptr);

    void updateText();

public slots:
    void handleDetectorResults(CoralDetectorResult results);
    void handleFeaturesFound(int numFeatures);
    void handleDiagnosticResults(CoralDiagnosticResult results);
    void handleAiInitializing(QString message);

private:
    void place();

    QColor m_textColor{255, 115, 45};
    float m_background = 0;
    float m_ovary = 0;
    float m_horn = 0;
    float m_fluid = 0;
    int m_featuresFound = 0;
    int m_pregnancy = 0;
};
