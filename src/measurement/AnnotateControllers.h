// The registry of the arrows and text labels drawn in a measurement visit,
// and direct typing of a label that follows the cursor while its text
// grows key by key.
#pragma once

#include "measurement/AnnotateLabelKeyboard.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

class AnnotateArrow;
class AnnotateLabel;
class BaseAnnotateGraphics;
class CaliperDrawingScene;
class QKeyEvent;
class SceneEditItem;
class SystemStateHost;

// Owns the annotation items added through it until they are removed,
// cleared or released, and announces each one the operator places.
class AnnotateGraphicsController : public QObject {
    Q_OBJECT

public:
    AnnotateGraphicsController(SystemStateHost* host, QObject* parent);
    ~AnnotateGraphicsController() override;

    // Into `scene`, or the image area's scene when it is null.
    void addToScene(BaseAnnotateGraphics* item, CaliperDrawingScene* scene);
    // Deletes a registered item; an unknown one is left alone.
    void removeItem(BaseAnnotateGraphics* item);
    void clearAll();
    // Gives every item up to its scene.
    void releaseItems();
    // Deletes the last item if it still follows the cursor.
    bool cancelLastTracking();
    BaseAnnotateGraphics* getLastTrackingItem() const;
    const QList<BaseAnnotateGraphics*>& items() const { return m_Items; }

public slots:
    void handleItemPlaced();

signals:
    void notifyItemRegistered(SceneEditItem* item);

private:
    SystemStateHost* m_Host;
    QList<BaseAnnotateGraphics*> m_Items;
};

// The on-screen label keyboard over a measurement visit: while it is up
// the cursor stays visible, the soft keys do not highlight on hover and the
// drawing view gives up its mouse and keyboard grab. Owns the direct
// typing too.
class AnnotateTypingController;
class AnnotateVirtualKeyboardController : public QObject {
    Q_OBJECT

public:
    AnnotateVirtualKeyboardController(SystemStateHost* host, CaliperDrawingScene* scene, QObject* parent);
    ~AnnotateVirtualKeyboardController() override;

    void setScene(CaliperDrawingScene* scene) { m_Scene = scene; }
    bool isKeyboardOpen() const { return m_Keyboard != nullptr; }
    // Ignored while a keyboard is open.
    void openKeyboard(AnnotateLabel* label, AnnotateLabelKeyboard::LabelContext context, const QString& text,
                      BaseAnnotateGraphics* restartItem, AnnotateArrow* resumeArrow);
    // Escape: hides without accepting.
    void dismissKeyboard();
    // Enter: accepts the text and hides.
    void flushKeyboard();
    // Deletes an open keyboard without a signal and without restoring.
    void closeKeyboard();
    bool processTypingKey(QKeyEvent* event);
    void startTyping(const QString& text, const QColor& textColor, const QColor& backgroundColor);
    void cancelTyping();
    void resetTyping();
    AnnotateLabelKeyboard* keyboard() const { return m_Keyboard; }

public slots:
    void handleKeyboardClosed();

signals:
    void notifyKeyboardLabelPlaced(AnnotateLabel* label);
    void notifyKeyboardClosed();
    void notifyTypingLabelCreated(AnnotateLabel* label);
    void notifyTypingLabelCancelled(AnnotateLabel* label);

private:
    SystemStateHost* m_Host;
    CaliperDrawingScene* m_Scene;
    AnnotateLabelKeyboard* m_Keyboard = nullptr; // owned
    AnnotateTypingController* m_TypingController;
};

// One label typed directly: created at the first character, grown by
// printable keys, shortened by Backspace, placed by Enter, dropped by
// Escape or by deleting its last character. The label goes to whoever
// receives notifyLabelCreated; this controller never owns it.
class AnnotateTypingController : public QObject {
    Q_OBJECT

public:
    explicit AnnotateTypingController(QObject* parent);

    void start(const QString& text, const QColor& textColor, const QColor& backgroundColor);
    void cancel();
    void reset();
    bool isActive() const;
    // True for every key while typing, false otherwise.
    bool processKey(QKeyEvent* event);

signals:
    void notifyLabelCreated(AnnotateLabel* label);
    void notifyLabelCancelled(AnnotateLabel* label);

private:
    AnnotateLabel* m_Label = nullptr;
};
