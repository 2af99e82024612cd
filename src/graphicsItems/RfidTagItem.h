// The patient tag label: "Patient RFID: " and the last electronic tag id
// ("BluetoothTag"), and while an exam runs the exam patient's RFID and a
// second line with the patient's owner and name. Centred on the image near
// the bottom of the screen above the soft-key bar (at the top when the
// image is upside down).
//
// All text comes from outside (tag readers, the patient database) and is
// shown as plain text: a name like "<b>x</b>" is shown as typed.
#pragma once

#include "graphicsItems/BaseGraphicsItemConnect.h"

#include <QFont>
#include <QGraphicsProxyWidget>
#include <QPointer>
#include <QWidget>

class QLabel;

class RfidTagItem : public BaseGraphicsItemConnect<RfidTagItem, QGraphicsProxyWidget> {
    Q_OBJECT

public:
    explicit RfidTagItem(QObject* parent = nullptr);

    bool setTagIdSize(int size);
    bool setTagIdDistance(int distance);
    bool setShowTagId(int value);
    // The bottom soft-key bar, whose visibility lifts the label by 30 px.
    void setBottomButtonBar(QWidget* bar) { m_ButtonBar = bar; }

    int tagIdSize() const;
    QString tagText() const;
    QString patientText() const;
    bool patientRowShown() const;

public slots:
    void refreshPosition();
    void setExamActive(bool active);
    void setPatientName(const QString& patientName);
    void setPatientOwner(const QString& patientOwner);
    void setPatientRfid(const QString& patientRfid);

protected slots:
    void handleTagChanged(const QVariant& value);
    void handleProbeFormatChanged(const ProbeFormat& format) override;

private:
    void updateDisplayText();
    void updateVisibility();
    void setPosition();

    QColor m_Color{255, 115, 45};
    QFont m_Font;
    QLabel* m_NameLabel;
    QLabel* m_OwnerLabel;
    QLabel* m_SeparatorLabel;
    QLabel* m_TagLabel;
    QString m_PatientName;
    QString m_PatientOwner;
    QString m_TagId;
    ProbeFormat m_Format;
    bool m_FormatKnown = false;
    double m_TagDistance = 10.0;
    bool m_ShowTagId = false;
    bool m_ExamActive = false;
    QPointer<QWidget> m_ButtonBar;
};
