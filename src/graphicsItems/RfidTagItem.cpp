#include "graphicsItems/RfidTagItem.h"

#include "core/Log.h"
#include "settings/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* plainLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // On a dark plate: the orange alone does not read on the image's greys.
    label->setStyleSheet(
        QStringLiteral("color: %1; background-color: rgba(0, 0, 0, 220); padding: 0px 3px;").arg(color.name()));
    return label;
}

} // namespace

RfidTagItem::RfidTagItem(QObject* parent)
    : BaseGraphicsItemConnect<RfidTagItem, QGraphicsProxyWidget>()
{
    setParent(parent);
    m_Font = font();
    auto* container = new QWidget();
    container->setAttribute(Qt::WA_TranslucentBackground);
    auto* rows = new QVBoxLayout(container);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_TagLabel = plainLabel(QStringLiteral("Patient RFID"), m_Color, container);
    m_NameLabel = plainLabel(QString(), m_Color, container);
    m_OwnerLabel = plainLabel(QString(), m_Color, container);
    m_SeparatorLabel = plainLabel(QStringLiteral(" / "), m_Color, container);

    auto* first = new QHBoxLayout();
    first->setContentsMargins(0, 0, 0, 0);
    first->addStretch();
    first->addWidget(m_TagLabel);
    first->addStretch();
    auto* second = new QHBoxLayout();
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(0);
    second->addStretch();
    second->addWidget(m_OwnerLabel);
    second->addWidget(m_SeparatorLabel);
    second->addWidget(m_NameLabel);
    second->addStretch();
    rows->addLayout(first);
    rows->addLayout(second);
    setWidget(container);

    updateDisplayText();
    if (!Settings::Instance()->connectToSetting(SettingName::BluetoothTag, this, &RfidTagItem::handleTagChanged, true))
        LOGE << "Failed to connect monitor to bluetooth tag";
    updateVisibility();
    hide();
}

int RfidTagItem::tagIdSize() const
{
    return m_TagLabel->font().pixelSize();
}

QString RfidTagItem::tagText() const
{
    return m_TagLabel->text();
}

QString RfidTagItem::patientText() const
{
    return m_OwnerLabel->text() + m_SeparatorLabel->text() + m_NameLabel->text();
}

bool RfidTagItem::patientRowShown() const
{
    return !m_NameLabel->isHidden();
}

void RfidTagItem::refreshPosition()
{
    setPosition();
}

void RfidTagItem::setExamActive(bool active)
{
    m_ExamActive = active;
    updateVisibility();
    setPosition();
}

void RfidTagItem::setPatientName(const QString& patientName)
{
    m_PatientName = patientName;
    updateDisplayText();
    updateVisibility();
    setPosition();
}

void RfidTagItem::setPatientOwner(const QString& patientOwner)
{
    m_PatientOwner = patientOwner;
    updateDisplayText();
    updateVisibility();
    setPosition();
}

// The exam's RFID comes from the patient database, not through the
// reader's "BluetoothTag" (which the beef workflow takes as tag reads):
// shown at the exam's start and gone at its end, the empty text coming
// before the exam is announced over. Followed from the setting, the end's
// clear arrived while the exam still ran and was ignored, and the
// patient's RFID stayed on the live image, in the pixels of every still
// after the exam.
void RfidTagItem::setPatientRfid(const QString& patientRfid)
{
    m_TagId = patientRfid;
    updateDisplayText();
    updateVisibility();
    setPosition();
}

void RfidTagItem::handleTagChanged(const QVariant& value)
{
    if (m_ExamActive)
        return;
    m_TagId = value.toString();
    updateDisplayText();
    updateVisibility();
    setPosition();
}

void RfidTagItem::handleProbeFormatChanged(const ProbeFormat& format)
{
    m_Format = format;
    m_FormatKnown = true;
    setPosition();
}

bool RfidTagItem::setTagIdSize(int size)
{
    QFont font = m_Font;
    font.setPixelSize(size);
    for (QLabel* label : {m_TagLabel, m_NameLabel, m_OwnerLabel, m_SeparatorLabel})
        label->setFont(font);
    setPosition();
    return true;
}

bool RfidTagItem::setTagIdDistance(int distance)
{
    m_TagDistance = distance;
    setPosition();
    return true;
}

bool RfidTagItem::setShowTagId(int value)
{
    m_ShowTagId = value == 1;
    updateVisibility();
    setPosition();
    return true;
}

void RfidTagItem::updateDisplayText()
{
    m_TagLabel->setText(QStringLiteral("Patient RFID: %1").arg(m_TagId));
    m_NameLabel->setText(m_PatientName);
    m_OwnerLabel->setText(m_PatientOwner);
}

void RfidTagItem::updateVisibility()
{
    for (QLabel* label : {m_NameLabel, m_OwnerLabel, m_SeparatorLabel})
        label->setVisible(m_ExamActive);
    // "Patient RFID:" without an id says nothing and covers the image: the
    // line shows once a tag is known.
    const bool hasTag = !m_TagId.isEmpty();
    m_TagLabel->setVisible(hasTag);
    setVisible(m_ExamActive || (m_ShowTagId && hasTag));
}

void RfidTagItem::setPosition()
{
    if (QWidget* container = widget()) {
        container->adjustSize();
        resize(container->width(), container->height());
    }
    if (!m_FormatKnown)
        return;
    const QRectF own = boundingRect();
    const QRectF image = m_Format.boundingRect;
    const qreal x = image.x() + image.width() / 2 - own.width() / 2;
    qreal y;
    if (m_Format.flippedY) {
        y = image.y() + m_TagDistance;
    } else {
        y = 768 - own.height() - m_TagDistance;
        if (m_ButtonBar && m_ButtonBar->isVisible())
            y -= 30;
    }
    setPos(x, y);
}
