// The video output (/dev/qyr_video): reads the displayed picture as NV12,
// converts it to RGB and drives the LCD panel with its backlight and the
// DisplayPort output. The application switches the LCD, sets the
// backlight and writes the YCbCr to RGB conversion.
#pragma once

#include "platform/MappedWindow.h"

#include <QObject>
#include <QVector>

class QTextStream;

class VideoIP : public QObject {
public:
    static VideoIP* create(QObject* parent);
    explicit VideoIP(QObject* parent);
    ~VideoIP() override;

    bool isValid() const { return m_Valid; }
    void enableLcd(bool on);
    // 0..100 percent; the level is 256 at full.
    bool setLCDBrightness(int percent);
    // Rows R, G, B; columns Y, U (Cb), V (Cr).
    bool setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets);
    void dump(QTextStream& stream, int indent, int width);

private:
    int m_Fd = -1;
    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
};
