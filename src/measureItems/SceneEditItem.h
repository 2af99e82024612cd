// What the scene edit mode can do to anything drawn on a frozen image (a
// measurement with its label, an arrow, a text label) without knowing its
// kind: highlight, font-size steps, colours, moving, and its centre.
// Always the second base of an item, after its Qt graphics item class.
#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QPointF>
#include <QtGlobal>

class SceneEditItem {
public:
    enum EditHighlight { NONE = 0, HOVER = 1, SELECTED = 2 };

    static constexpr int c_MinFontSize = 8;
    static constexpr int c_MaxFontSize = 32;
    static constexpr int c_FontStep = 2;

    virtual ~SceneEditItem() = default;

    // size + step kept within 8..32.
    static int stepFontSize(int size, int step) { return qBound(c_MinFontSize, size + step, c_MaxFontSize); }
    static int getMinFontSize() { return c_MinFontSize; }

    virtual void setEditHighlight(SceneEditItem::EditHighlight highlight) = 0;
    virtual void increaseFontSize() = 0;
    virtual void decreaseFontSize() = 0;
    virtual void moveItemBy(const QPointF& offset) = 0;
    virtual void applyTextColor(const QColor& color) = 0;
    virtual void applyBackgroundColor(const QColor& color) = 0;
    virtual QPointF getSceneCenter() const = 0;
    // False for a part of another editable item (a measurement's label).
    virtual bool isWholeItem() const { return true; }
    // The owning item of a part; null for a whole item.
    virtual SceneEditItem* getParentEditItem() { return nullptr; }
};

// The common half of SceneEditItem for a graphics item class T that derives
// from a Qt graphics item first and from SceneEditItemBase<T> second.
template <typename T>
class SceneEditItemBase : public SceneEditItem {
public:
    void setEditHighlight(SceneEditItem::EditHighlight highlight) override
    {
        if (highlight == m_EditHighlight)
            return;
        m_EditHighlight = highlight;
        item()->update();
    }
    void increaseFontSize() override { stepBy(c_FontStep); }
    void decreaseFontSize() override { stepBy(-c_FontStep); }
    void moveItemBy(const QPointF& offset) override
    {
        if (item()->scene())
            item()->setPos(item()->pos() + offset);
    }
    QPointF getSceneCenter() const override
    {
        const T* self = static_cast<const T*>(this);
        const QRectF rect = self->boundingRect();
        return self->pos() + rect.center();
    }

    int getFontSize() const { return m_FontSize; }
    SceneEditItem::EditHighlight getEditHighlight() const { return m_EditHighlight; }

    // Applies m_FontSize to the item's font (announcing the geometry change).
    virtual void applyFontSize() = 0;

protected:
    int m_FontSize = getMinFontSize();
    SceneEditItem::EditHighlight m_EditHighlight = NONE;

private:
    T* item() { return static_cast<T*>(this); }
    void stepBy(int step)
    {
        const int size = stepFontSize(m_FontSize, step);
        if (size == m_FontSize)
            return;
        m_FontSize = size;
        applyFontSize();
    }
};

// The interface through which an item finds the drawing configuration of
// the scene it belongs to: cast its scene() to EditConfigScene.
class CaliperDrawingConfig;

class EditConfigScene {
public:
    virtual ~EditConfigScene() = default;
    virtual CaliperDrawingConfig* getEditConfig() const = 0;
};

Q_DECLARE_INTERFACE(EditConfigScene, "quellmar.EditConfigScene")
