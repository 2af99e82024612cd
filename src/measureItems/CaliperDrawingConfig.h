// The drawing configuration every measurement shares: a colour per colour
// mode, the label background, the label font, the distance units, the
// quick-measure switch and the gestation table set. The caliper settings
// catalogue binds its settings to the setters here.
//
// The table set belongs to the measurement state that built it; the
// configuration only watches it and finds nothing once it is gone.
#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include "gestationTables/GestationTables.h"

class CaliperDrawingConfig {
    Q_GADGET

public:
    enum CaliperDistanceUnits { cm = 0, mm = 1 };
    Q_ENUM(CaliperDistanceUnits)

    // 5 stands for no colour mode: an item asked to take it keeps its colour.
    enum ColorMode { Drawing = 0, Normal = 1, Selected = 2, Hover = 3, HoverSelected = 4, NoColorMode = 5 };

    explicit CaliperDrawingConfig(GestationTables* tables);
    virtual ~CaliperDrawingConfig();

    bool setFontSize(int pixelSize);
    QFont getFont() const { return m_Font; }
    bool setDistanceUnits(CaliperDrawingConfig::CaliperDistanceUnits units);
    CaliperDistanceUnits getDistanceUnits() const { return m_DistanceUnits; }
    // On for 1 only.
    bool setQuickMeasure(int value);
    bool getQuickMeasure() const { return m_QuickMeasure; }
    // The table set's answer; false once the set is gone.
    bool setActiveGestationTable(int id);
    // Null once the set has been deleted.
    GestationTables* getGestationTables() const { return m_GestationTables.data(); }
    void setGestationTables(GestationTables* tables) { m_GestationTables = tables; }

    void setLabelBackgroundColor(const QColor& color) { m_LabelBackgroundColor = color; }
    QColor getLabelBackgroundColor() const { return m_LabelBackgroundColor; }

    // A mode without an entry gets one with an invalid colour.
    QColor getModeColor(ColorMode mode);
    QColor getModeColor(bool hover, bool selected);
    bool setModeColor(ColorMode mode, const QColor& color);
    // A colour name or #rgb, #rrggbb, #aarrggbb ...; false for no colour.
    bool setModeColor(ColorMode mode, const QString& name);

    bool setDrawingColor(QString name);
    bool setNormalColor(QString name);
    bool setSelectedColor(QString name);
    bool setHoverColor(QString name);
    bool setHoverSelectedColor(QString name);

private:
    QMap<ColorMode, QColor> m_ModeColors;
    QFont m_Font;
    QPointer<GestationTables> m_GestationTables;
    CaliperDistanceUnits m_DistanceUnits = cm;
    bool m_QuickMeasure = false;
    QColor m_LabelBackgroundColor{Qt::black};
};

Q_DECLARE_METATYPE(CaliperDrawingConfig::CaliperDistanceUnits)
