// The product logo in the near-field corner of the image, where the scan
// starts. It follows the probe format and tells the items beside it (the
// state icons, the recording status) whenever it moved or changed size.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"
#include "graphicsItems/ScalableGraphicsItem.h"

#include <QColor>
#include <QObject>

class LogoItem : public QObject, public BaseGraphicsItemConnect<LogoItem, ScalableGraphicsItem> {
    Q_OBJECT

public:
    explicit LogoItem(const QPixmap& pixmap);
    // An SVG file is drawn afresh from the file at every scale.
    explicit LogoItem(const QString& fileName);

    int type() const override;
    void scale(const qreal& sx, const qreal& sy) override;
    // Corner code: bit 0 right of the image, bit 1 bottom.
    int getAlignment() const { return m_Alignment; }
    void setColor(const QColor& color);

signals:
    void changed(LogoItem* item);

protected slots:
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private:
    int m_Alignment = 0;
};

Q_DECLARE_METATYPE(LogoItem*)
