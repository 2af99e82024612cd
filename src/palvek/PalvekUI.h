// The Palvek workflow's text overlay over the image: the connection state
// ("Ferrowyn:" row, green when connected, red when lost), the exam's GUID
// when the app asks for it, the last error the app reported, and the label
// and value rows the app sends. It follows the settings "GUID" and
// "PalvekUIFontPixelSize" itself; everything else is what the workflow last
// told it.
#pragma once

#include <QColor>
#include <QGraphicsProxyWidget>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QFormLayout;
class QLabel;
class QWidget;

class PalvekUI : public QGraphicsProxyWidget {
    Q_OBJECT

public:
    explicit PalvekUI(QObject* parent = nullptr);

    // For the tests and the desktop check.
    QString statusText() const;
    QColor statusColor() const { return m_statusColor; }
    int fontPixelSize() const { return m_fontPixelSize; }
    QWidget* container() const { return m_container; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* guidLabel() const { return m_guidLabel; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QList<QPair<QLabel*, QLabel*>> displayLabels() const { return m_displayLabels; }

public slots:
    void handleConnected(const QString& ssid);
    void handleDisconnected();
    void handleError(const QString& text);
    void handleAck();
    void handleProtocolError(const QString& text);
    void setDisplayFields(const QList<QPair<QString, QString>>& fields);
    void showGuid(bool visible);
    void handleGuidChanged(const QVariant& value);
    void handleFontPixelSizeChanged(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStatus(const QString& text, const QColor& color);
    void applyFontSize();
    void setRowVisible(QLabel* field, bool visible);
    void fitContainer();

    QWidget* m_container = nullptr;
    QFormLayout* m_layout = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_guidLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QList<QPair<QLabel*, QLabel*>> m_displayLabels;
    int m_fontPixelSize = 24;
    QColor m_statusColor = Qt::white;
};
