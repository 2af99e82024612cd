// The toast: a rounded panel with one bold line over its parent (the main
// window by default) that never takes the focus, never blocks, and closes
// and deletes itself after its time-out. A new toast replaces the one
// showing over the same window (two at once drew one text over the other),
// unless that one outranks it: a failure outlasts the confirmation that
// follows it (an exam type's name after its restart failed), which shows
// beside it instead. A toast without a time-out, which its owner closes, is
// left to its owner. A text wider than the window is set in a smaller type,
// down to c_MinFontPx, and only then shortened in its middle: one line,
// never past the screen's edge. The time-out runs on the process clock
// (core/ClockTimer.h).
#pragma once

#include "core/ClockTimer.h"

#include <QColor>
#include <QFrame>
#include <QLabel>

class BaseNotifier : public QFrame {
    Q_OBJECT

public:
    // What a toast tells: a standard warning or failure outranks what came
    // before it as a plain toast or confirmation.
    enum class Rank { Notice, Warning, Failure };
    // The device's type is 16 px; below 13 px a gloved operator at arm's
    // length through goggles no longer reads a bold line reliably.
    static constexpr int c_MinFontPx = 13;

    enum NotifierOrientation : int {
        TopLeft = 0,
        TopCenter = 1,
        TopRight = 2,
        BottomLeft = 3,
        BottomCenter = 4,
        BottomRight = 5
    };

    // timeout in ms; 0 or less: stays until its owner closes it.
    BaseNotifier(const QString& text, QWidget* parent, int timeout = 2000);

    void setOrientation(NotifierOrientation orientation) { m_orientation = orientation; }
    NotifierOrientation orientation() const { return m_orientation; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setTextColor(const QColor& color);
    void setOrientationGeometry();
    QLabel* label() const { return m_label; }

    static BaseNotifier* toast(const QString& text, QWidget* parent, int timeout = 2000);
    static BaseNotifier* toast(const QString& text, const QColor& background, QWidget* parent, int timeout = 2000);
    static BaseNotifier* toast(const QString& text, NotifierOrientation orientation, QWidget* parent,
                               int timeout = 2000);
    // On the main window, shown at once; invalid colours keep the defaults.
    // A warning in colours of its own (the battery's) is given its rank.
    static void show(const QString& text, const QColor& background, const QColor& textColor, int timeout = 2000,
                     Rank rank = Rank::Notice);
    static void toastSuccess(const QString& text, int timeout = 2000, QWidget* parent = nullptr);
    static void toastWarning(const QString& text, int timeout = 2000, QWidget* parent = nullptr);
    static void toastError(const QString& text, int timeout = 2000, QWidget* parent = nullptr);
    // A toast at the bottom steps up above a visible patient tag line.
    void stepAboveTheTagLine();

public slots:
    void show();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static BaseNotifier* standard(const QString& text, const QColor& background, int timeout, QWidget* parent,
                                  Rank rank);
    void fitTheWidth(int available);
    void setLabelText(const QString& text);
    void stepClearOf(const QList<BaseNotifier*>& staying);

    ClockTimer* m_timer;
    NotifierOrientation m_orientation = BottomCenter;
    int m_timeout;
    QColor m_backgroundColor = Qt::darkGreen;
    QString m_text;
    QLabel* m_label;
    QColor m_textColor; // invalid: the label's default
    Rank m_rank = Rank::Notice;
};
