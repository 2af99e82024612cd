/*
 * Holds how measurements are drawn: a colour for each mode, the font, the distance units and the
 * quick-measure flag, and hands the choice of gestation table on to GestationTables. The setters
 * return whether the value was accepted. Colours given by name pass through one setModeColor()
 * overload into the other, and a rejected name or mode leaves the old colour in place. No setter
 * here emits a signal, so a change shows when an item next reads it.
 */
#include "measureItems/CaliperDrawingConfig.h"

#include "gestationTables/GestationTables.h"

#include <QGuiApplication>

// The modes listed here are the only ones setModeColor() accepts later, so a new mode needs an
// entry.
CaliperDrawingConfig::CaliperDrawingConfig(GestationTables* tables)
    : m_ModeColors{{Drawing, QColor(Qt::blue)},
                   {Normal, QColor(255, 115, 45)},
                   {Selected, QColor(Qt::yellow)},
                   {Hover, QColor(Qt::darkGreen)},
                   {HoverSelected, QColor(Qt::green)}}
    , m_Font(QGuiApplication::font())
    , m_GestationTables(tables)
{
    qRegisterMetaType<CaliperDrawingConfig::CaliperDistanceUnits>();
    m_Font.setPixelSize(20);
}

CaliperDrawingConfig::~CaliperDrawingConfig() = default;

bool CaliperDrawingConfig::setFontSize(int pixelSize)
{
    m_Font.setPixelSize(pixelSize);
    return true;
}

bool CaliperDrawingConfig::setDistanceUnits(CaliperDrawingConfig::CaliperDistanceUnits units)
{
    m_DistanceUnits = units;
    return true;
}

bool CaliperDrawingConfig::setQuickMeasure(int value)
{
    // Only 1 switches it on; 0, 2 or -1 switch it off and still count as accepted.
    m_QuickMeasure = value == 1;
    return true;
}

bool CaliperDrawingConfig::setActiveGestationTable(int id)
{
    // Without tables, choosing none (a negative id such as -1) succeeds, while 0 or above fails.
    if (!m_GestationTables)
        return id < 0;
    return m_GestationTables->setActiveTable(id);
}

QColor CaliperDrawingConfig::getModeColor(ColorMode mode)
{
    // Looked up without inserting, so that "no colour mode" never gains an
    // entry that setModeColor would then accept.
    return m_ModeColors.value(mode);
}

QColor CaliperDrawingConfig::getModeColor(bool hover, bool selected)
{
    // Tested first, as either single test below would also match when both flags are set.
    if (hover && selected)
        return getModeColor(HoverSelected);
    if (hover)
        return getModeColor(Hover);
    if (selected)
        return getModeColor(Selected);
    return getModeColor(Normal);
}

bool CaliperDrawingConfig::setModeColor(ColorMode mode, const QColor& color)
{
    if (!m_ModeColors.contains(mode))
        return false;
    m_ModeColors[mode] = color;
    return true;
}

bool CaliperDrawingConfig::setModeColor(ColorMode mode, const QString& name)
{
    QColor color;
    color.setNamedColor(name);
    // An unknown name yields an invalid colour, which is refused before it can reach the map.
    if (!color.isValid())
        return false;
    return setModeColor(mode, color);
}

bool CaliperDrawingConfig::setDrawingColor(QString name)
{
    return setModeColor(Drawing, name);
}

bool CaliperDrawingConfig::setNormalColor(QString name)
{
    return setModeColor(Normal, name);
}

bool CaliperDrawingConfig::setSelectedColor(QString name)
{
    return setModeColor(Selected, name);
}

bool CaliperDrawingConfig::setHoverColor(QString name)
{
    return setModeColor(Hover, name);
}

bool CaliperDrawingConfig::setHoverSelectedColor(QString name)
{
    return setModeColor(HoverSelected, name);
}
