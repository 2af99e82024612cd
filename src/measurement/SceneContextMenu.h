// The colour and selection pop-up of the measurement mode: "Select All" and
// "Delete All" when asked for, a "Background Color" and a "Text Color"
// submenu. It keeps the last colours chosen for the visit and announces
// every choice; the TriangleUp key that opened it closes it again.
#pragma once

#include <QColor>
#include <QMap>
#include <QObject>

class QMenu;

class SceneContextMenu : public QObject {
    Q_OBJECT

public:
    explicit SceneContextMenu(QObject* parent);
    ~SceneContextMenu() override;

    // Runs the menu modally at the mouse cursor; a second request while it
    // is open is ignored.
    void showContextMenu(bool withEditEntries);
    void closeContextMenu();
    bool isContextMenuOpen() const { return m_Menu != nullptr; }
    QColor getTextColor() const { return m_TextColor; }
    void setTextColor(const QColor& color) { m_TextColor = color; }
    QColor getBackgroundColor() const { return m_BackgroundColor; }
    QMap<QString, QColor> buildBackgroundPalette(const QMap<QString, QColor>& palette) const;
    static const QMap<QString, QColor>& textPalette();
    // The open menu, for tests and for closing it from outside.
    QMenu* getMenu() const { return m_Menu; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void notifyTextColorChanged(const QColor& color);
    void notifyBackgroundColorChanged(const QColor& color);
    void notifySelectAll();
    void notifyClearAll();

private:
    QColor m_TextColor{Qt::white};
    QColor m_BackgroundColor{0, 0, 0, 180};
    QMenu* m_Menu = nullptr;
};
