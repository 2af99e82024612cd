// A horizontal table header the keypad can reach: Left and Right move the
// focused section, Select sorts by it (again to reverse), Down enters the
// table below in that column, Up or Left at the first section leave it.
#pragma once

#include <QColor>
#include <QHeaderView>

class BaseHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit BaseHeaderView(QWidget* parent = nullptr);

    QColor getFocusFillColor() const { return m_fillColor; }
    void setFocusFillColor(const QColor& color);
    QColor getFocusTextColor() const { return m_textColor; }
    void setFocusTextColor(const QColor& color);
    int getTextPadding() const { return m_padding; }
    void setTextPadding(int padding);
    int focusedSection() const { return m_focusedSection; }
    bool advanceFocus(bool next);
    void paintFocusHighlight(QPainter& painter);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor{255, 115, 45};
    QColor m_textColor{Qt::white};
    int m_padding = 6;
    int m_focusedSection = 0;
    bool m_hasFocus = false;
};
