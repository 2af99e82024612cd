// Moves the focus over a grid of widgets with the arrow keys: Left and
// Right to the nearest focusable widget in the row, Up and Down in the
// column, wrapping at the ends. Widgets that need some arrows themselves
// (a list that can still move, a field being edited) are pass-through
// widgets whose predicate keeps those keys.
#pragma once

#include <QGridLayout>
#include <QHash>
#include <QObject>
#include <QVector>
#include <QWidget>

#include <functional>

class GridElement {
public:
    struct Entry {
        QWidget* widget = nullptr;
        QWidget* left = nullptr;
        QWidget* right = nullptr;
        QWidget* up = nullptr;
        QWidget* down = nullptr;
    };

    const Entry* find(QWidget* widget) const;
    const QVector<Entry>& getEntries() const { return m_entries; }
    void set(const Entry& entry);
    void clear();

private:
    QVector<Entry> m_entries;
    QHash<QWidget*, int> m_index;
};

class GridNavigationController : public QObject {
    Q_OBJECT

public:
    struct PassThroughEntry {
        QWidget* widget = nullptr;
        std::function<bool(int key)> predicate; // true: the widget keeps the key
    };

    explicit GridNavigationController(QObject* parent = nullptr);

    void setGrid(const QVector<QVector<QWidget*>>& grid);
    void setGrid(const QGridLayout* layout);
    void addPassThrough(QWidget* widget, const std::function<bool(int)>& predicate);
    bool isPassThroughWidget(QWidget* widget) const;
    const GridElement& grid() const { return m_grid; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void assembleGrid(const QVector<QVector<QWidget*>>& grid);

    GridElement m_grid;
    QVector<PassThroughEntry> m_passThrough;
};
