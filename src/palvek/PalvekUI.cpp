/*
 * Shows the workflow's state as rows of a form layout in a plain widget, which a graphics proxy
 * puts into the scene. Slots change a label's text, style or visibility and then call
 * fitContainer, because the proxy must follow the size the rows now need. The font size and the
 * status color are kept as members, since style sheets are built from both and have to be rebuilt
 * when either changes.
 */
#include "palvek/PalvekUI.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "widgets/OutsideTextLabel.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QWidget>

PalvekUI::PalvekUI(QObject* parent)
    : QGraphicsProxyWidget(nullptr)
{
    // The base gets no parent item; this sets only the QObject owner, which deletes the overlay
    // with itself.
    setParent(parent);
    // Made without a parent, because a proxy can embed only a top-level widget. Once setWidget has
    // run, the proxy owns it and the labels inside.
    m_container = new QWidget;
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QFormLayout(m_container);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(2);

    // Every value row shows outside text: the network's name, the phone's
    // errors and fields, the exam's GUID.
    m_statusLabel = new OutsideTextLabel(QStringLiteral("Connecting..."));
    m_layout->addRow(QStringLiteral("Ferrowyn:"), m_statusLabel);
    m_guidLabel = new OutsideTextLabel(QString());
    m_layout->addRow(QStringLiteral("GUID:"), m_guidLabel);
    setRowVisible(m_guidLabel, false);
    m_errorLabel = new OutsideTextLabel(QString());
    m_errorLabel->setWordWrap(true);
    m_layout->addRow(QStringLiteral("Error:"), m_errorLabel);
    setRowVisible(m_errorLabel, false);
    setWidget(m_container);
    // The style sheets take effect when the labels are polished, after the
    // change that set them: the size is fitted again when the layout asks.
    m_container->installEventFilter(this);

    // The rows must exist by now, as both slots write to the labels.
    Settings* settings = Settings::Instance();
    if (!settings->connectToSetting(SettingName::GUID, this, &PalvekUI::handleGuidChanged, true))
        LOGE << "Failed to monitor GUID setting";
    if (!settings->connectToSetting(SettingName::PalvekUIFontPixelSize, this, &PalvekUI::handleFontPixelSizeChanged,
                                    true))
        LOGE << "Failed to monitor PalvekUIFontPixelSize setting";
    fitContainer();
}

bool PalvekUI::eventFilter(QObject* watched, QEvent* event)
{
    // The proxy itself watches the embedded widget through this filter, so the base has to see
    // each event or the two lose step.
    const bool result = QGraphicsProxyWidget::eventFilter(watched, event);
    if (watched == m_container && event->type() == QEvent::LayoutRequest)
        fitContainer();
    return result;
}

QString PalvekUI::statusText() const
{
    return m_statusLabel->text();
}

void PalvekUI::setRowVisible(QLabel* field, bool visible)
{
    // The row's caption is a widget of its own and would stay on screen alone if only the field
    // were hidden.
    field->setVisible(visible);
    if (QWidget* label = m_layout->labelForField(field))
        label->setVisible(visible);
}

void PalvekUI::fitContainer()
{
    // The wrapped error row needs the height for the width it gets, which
    // the plain size hint leaves out (its second line would be cut off).
    QSize size = m_container->sizeHint();
    // For example, with a size hint of 300 x 60 and a wrapped text that needs 84 at width 300, the
    // height becomes 84.
    if (m_layout->hasHeightForWidth())
        size.setHeight(qMax(size.height(), m_layout->totalHeightForWidth(size.width())));
    // Through the proxy: it keeps the embedded widget at its own geometry.
    m_container->resize(size);
    resize(QSizeF(size));
}

void PalvekUI::setStatus(const QString& text, const QColor& color)
{
    // Kept so that applyFontSize can build the same style again with another size.
    m_statusColor = color;
    const QString sheet =
        QStringLiteral("font-weight: bold; font-size: %1px; color: %2;").arg(m_fontPixelSize).arg(color.name());
    m_statusLabel->setText(text);
    m_statusLabel->setStyleSheet(sheet);
    if (QWidget* label = m_layout->labelForField(m_statusLabel))
        label->setStyleSheet(sheet);
    fitContainer();
}

void PalvekUI::applyFontSize()
{
    m_container->setStyleSheet(QStringLiteral("QWidget { background: transparent; } QLabel { background: "
                                              "transparent; color: white; font-size: %1px; } ")
                                   .arg(m_fontPixelSize));
    // A label's own sheet wins over the container's, so the error and status rows do not take the
    // new size from above and get their sheets rebuilt.
    const QString errorSheet = QStringLiteral("font-weight: bold; font-size: ") + QString::number(m_fontPixelSize) +
        QStringLiteral("px; color: red;");
    m_errorLabel->setStyleSheet(errorSheet);
    if (QWidget* label = m_layout->labelForField(m_errorLabel))
        label->setStyleSheet(errorSheet);
    setStatus(m_statusLabel->text(), m_statusColor);
}

void PalvekUI::handleConnected(const QString& ssid)
{
    setStatus(ssid, QColor(0, 255, 0));
}

void PalvekUI::handleDisconnected()
{
    setStatus(QStringLiteral("Disconnected"), QColor(255, 0, 0));
}

void PalvekUI::handleError(const QString& text)
{
    setStatus(text, QColor(255, 0, 0));
}

void PalvekUI::handleAck()
{
    setRowVisible(m_errorLabel, false);
    fitContainer();
}

void PalvekUI::handleProtocolError(const QString& text)
{
    m_errorLabel->setText(text);
    setRowVisible(m_errorLabel, true);
    fitContainer();
}

void PalvekUI::setDisplayFields(const QList<QPair<QString, QString>>& fields)
{
    // removeRow also deletes the row's two widgets, so pointers obtained earlier from
    // displayLabels() are dead after this, and the list is cleared before new rows go in.
    for (const auto& row : qAsConst(m_displayLabels))
        m_layout->removeRow(row.second);
    m_displayLabels.clear();
    for (const auto& field : fields) {
        auto* label = new OutsideTextLabel(field.first + QLatin1Char(':'));
        auto* value = new OutsideTextLabel(field.second);
        m_layout->addRow(label, value);
        m_displayLabels << qMakePair(static_cast<QLabel*>(label), static_cast<QLabel*>(value));
    }
    fitContainer();
}

void PalvekUI::showGuid(bool visible)
{
    setRowVisible(m_guidLabel, visible);
    fitContainer();
}

void PalvekUI::handleGuidChanged(const QVariant& value)
{
    // Also updated while the row is hidden, so showGuid(true) shows the present value at once.
    m_guidLabel->setText(value.toString());
    fitContainer();
}

void PalvekUI::handleFontPixelSizeChanged(const QVariant& value)
{
    bool ok = false;
    const int size = value.toInt(&ok);
    // A value that is not a number leaves the former size in force, 24 if none was ever set.
    if (!ok) {
        LOGE << "Invalid font size " << value.toString();
        return;
    }
    m_fontPixelSize = size;
    applyFontSize();
}
