// Keypad forms of the plain Qt widgets that open no keyboard: the slider,
// the list, the date and time field and the read-only text view.
#pragma once

#include <QDateTimeEdit>
#include <QListWidget>
#include <QSlider>
#include <QString>
#include <QTextEdit>

// The label's UTF-8 text without its blanks and punctuation: the object
// name of widgets built from a label, used as their style-sheet selector.
QString objectNameFromLabel(const QString& label);

class BaseSlider : public QSlider {
    Q_OBJECT

public:
    enum SLIDERTYPE { TOGGLE = 0, RANGE = 1 };

    BaseSlider(SLIDERTYPE type, Qt::Orientation orientation, QWidget* parent = nullptr);
    BaseSlider(SLIDERTYPE type, QWidget* parent = nullptr);
    SLIDERTYPE type() const { return m_type; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    SLIDERTYPE m_type;
};

class BaseListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit BaseListWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Passed over by the arrows like any field until Select starts editing: then
// Left and Right choose the part, Up and Down change it, Select keeps the
// value and Freeze restores the old one.
class BaseDateTimeEdit : public QDateTimeEdit {
    Q_OBJECT

public:
    BaseDateTimeEdit(const QDate& date, QWidget* parent = nullptr);
    BaseDateTimeEdit(const QTime& time, QWidget* parent = nullptr);

    bool isEditing() const { return m_editing; }
    int sectionCountOfFormat() const { return m_sectionCount; }
    void setTimeFormat(bool is24h);
    void startEditing();
    void stopEditing();

signals:
    void editingStarted();
    void finishEditing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool m_editing = false;
    int m_sectionCount = 0;
    QDateTime m_savedValue;
};

class BaseTextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit BaseTextEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void handleScrollRangeChanged();

private:
    void updateScrollBarColor();
};
