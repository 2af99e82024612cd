// The scan converter (window 0x400000, 0x1400 bytes): turns the scan lines
// into the raster image and maps its brightness through a 256-entry gray
// table computed from contrast, gamma and sigmoid slope. On every format
// interrupt it reads the image's bounding polygon and announces it; the
// order of its points tells the receiver the image's orientation.
#pragma once

#include "platform/MappedWindow.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPolygonF>
#include <QRect>

class CtrlVarnisk;
class QTextStream;
class ScanConverterWinCfg;

class ScanConverter : public QObject {
    Q_OBJECT

public:
    static constexpr int c_WindowsCount = 2;
    static constexpr int c_BoundingPoints = 10;
    static constexpr int c_GrayLevels = 256;
    static constexpr uint32_t c_EnableValue = 0x103;

    static ScanConverter* create(int fd, CtrlVarnisk* owner);
    ~ScanConverter() override;

    bool isValid() const { return m_Valid; }
    bool isEnabled() const;
    static int getWindowsCount() { return c_WindowsCount; }
    // A new view on window record id (0 or 1), owned by the caller.
    ScanConverterWinCfg* getWinConfig(int id);
    // Point index of the bounding polygon, in image pixels.
    QPointF getBPolyPoint(int index);

    void writeYLut();
    // Appends the 256 entries; the list is not cleared.
    void getGrayMap(QList<unsigned char>& map);

    void emitLinearBoundings(QRect window);
    void emitSectorBoundings(QRect window);

    void dump(QTextStream& stream, int indent, int width);

    // The table the three values give (the gray map's arithmetic, for the
    // simulated logic too).
    static QList<unsigned char> grayTable(float contrast, float gamma, float sigmoid);

signals:
    void boundingPolyChanged(QPolygonF polygon);
    void grayMapChanged();

public slots:
    void setContrast(float contrast);
    void setGamma(float gamma);
    void setSigmoid(float sigmoid);
    // Writes the whole control word: 0x103 on, 0 off.
    void setEnabled(bool enabled);
    void handleFormatChanged();

private:
    ScanConverter(int fd, CtrlVarnisk* owner);
    uint32_t pointWord(int index) const;
    void emitPolygon(std::initializer_list<int> order);

    CtrlVarnisk* m_Owner;
    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
    float m_Gamma = 1.0f;
    float m_Contrast = 0.0f;
    float m_Sigmoid = 1.0f;
};
