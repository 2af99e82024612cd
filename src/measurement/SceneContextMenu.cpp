/*
 * Runs a pop-up menu modally and turns each choice into a stored colour or a signal. The menu is
 * built anew for every showing, stays alive while QMenu::exec runs its own event loop, and is
 * deleted when that call returns. m_Menu is set only for that span, so it serves both as the open
 * flag and as the guard against a second menu. This object also filters the key events of the menu
 * and its submenus, and closing from there simply makes exec return.
 */
#include "measurement/SceneContextMenu.h"

#include "core/Quellmar.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace {

// Alpha on the 0 to 255 scale: 180 leaves about 29 percent of the drawing behind a background
// visible.
const int c_PaletteAlpha = 180;

} // namespace

SceneContextMenu::SceneContextMenu(QObject* parent)
    : QObject(parent)
{
}

SceneContextMenu::~SceneContextMenu()
{
    // Closing ends a running exec; showContextMenu then finds its QPointer to this object null,
    // leaves the members alone and still deletes the menu.
    closeContextMenu();
}

const QMap<QString, QColor>& SceneContextMenu::textPalette()
{
    // QMap iterates in key order, so the submenu lists the names alphabetically, whatever the
    // order here.
    static const QMap<QString, QColor> palette{{QStringLiteral("Blue"), QColor(Qt::blue)},
                                               {QStringLiteral("Default"), QColor(255, 115, 45)},
                                               {QStringLiteral("Green"), QColor(Qt::green)},
                                               {QStringLiteral("Red"), QColor(Qt::red)},
                                               {QStringLiteral("White"), QColor(Qt::white)}};
    return palette;
}

QMap<QString, QColor> SceneContextMenu::buildBackgroundPalette(const QMap<QString, QColor>& palette) const
{
    QMap<QString, QColor> background;
    background.insert(QStringLiteral("Black"), QColor(0, 0, 0, c_PaletteAlpha));
    for (auto entry = palette.constBegin(); entry != palette.constEnd(); ++entry) {
        // "Default" exists for text only. With textPalette() the result is Black, Blue, Green, Red
        // and White, all at alpha 180.
        if (entry.key() == QLatin1String("Default"))
            continue;
        QColor color = entry.value();
        color.setAlpha(c_PaletteAlpha);
        background.insert(entry.key(), color);
    }
    return background;
}

void SceneContextMenu::showContextMenu(bool withEditEntries)
{
    if (m_Menu)
        return;
    const QMap<QString, QColor>& palette = textPalette();
    // A QPointer becomes null if the menu is destroyed during exec, which makes the delete at the
    // end a no-op in that case.
    QPointer<QMenu> menu = new QMenu();
    m_Menu = menu;
    menu->installEventFilter(this);
    if (withEditEntries) {
        menu->addAction(QStringLiteral("Select All"), this, &SceneContextMenu::notifySelectAll);
        menu->addAction(QStringLiteral("Delete All"), this, &SceneContextMenu::notifyClearAll);
        menu->addSeparator();
    }
    QMenu* background = menu->addMenu(QStringLiteral("Background Color"));
    background->installEventFilter(this);
    auto addBackground = [this, background](const QString& name, const QColor& color) {
        background->addAction(name, this, [this, color]() {
            // Stored before the signal, so a slot that asks getBackgroundColor() already gets the
            // new colour.
            m_BackgroundColor = color;
            emit notifyBackgroundColorChanged(color);
        });
    };
    addBackground(QStringLiteral("None"), QColor(0, 0, 0, 0));
    const QMap<QString, QColor> backgrounds = buildBackgroundPalette(palette);
    for (auto entry = backgrounds.constBegin(); entry != backgrounds.constEnd(); ++entry)
        addBackground(entry.key(), entry.value());
    QMenu* text = menu->addMenu(QStringLiteral("Text Color"));
    text->installEventFilter(this);
    for (auto entry = palette.constBegin(); entry != palette.constEnd(); ++entry) {
        const QColor color = entry.value();
        text->addAction(entry.key(), this, [this, color]() {
            m_TextColor = color;
            emit notifyTextColorChanged(color);
        });
    }
    QPointer<SceneContextMenu> self(this);
    menu->exec(QCursor::pos());
    // The run has ended: chosen, dismissed or closed from outside (this
    // object may have gone meanwhile).
    if (self && m_Menu == menu)
        m_Menu = nullptr;
    delete menu;
}

void SceneContextMenu::closeContextMenu()
{
    if (!m_Menu)
        return;
    // The submenus are children of the menu and pop up as windows of their own, so open ones are
    // hidden before the menu itself closes.
    for (QMenu* submenu : m_Menu->findChildren<QMenu*>())
        submenu->hide();
    m_Menu->close();
}

bool SceneContextMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (m_Menu && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Quellmar::Key_TriangleUp) {
            // The press is swallowed and the release closes. Closing on the press would send the
            // release to whatever has the focus next.
            if (event->type() == QEvent::KeyRelease)
                closeContextMenu();
            return true;
        }
        // Freeze leaves the whole menu from any of its levels. A colour
        // submenu would take it as Escape and close itself only, and one
        // the pointer rests on opens again: the key would look dead.
        if (key->key() == Quellmar::Key_Freeze && watched != m_Menu) {
            if (event->type() == QEvent::KeyPress)
                closeContextMenu();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
