/*
 * A menu entry that builds its dialog on the first trigger and shows the same one again for as
 * long as it exists. The button bar is disabled when the dialog is created and gets its keys and
 * focus back when the dialog finishes.
 */
#include "menus/DialogOpenActionHandler.h"

#include "core/Log.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KitServices.h"

DialogOpenActionHandler::DialogOpenActionHandler(const QString& text, const QString& title, QWidget* parentWidget,
                                                 QObject* parent, int dialogType, Quellmar::KeyCodes fKey)
    : QAction(text, parent)
    , m_fKey(fKey)
    , m_parentWidget(parentWidget ? parentWidget : KitServices::Instance()->mainWindow())
    , m_title(title)
    , m_dialogType(dialogType)
{
    connect(this, &QAction::triggered, this, &DialogOpenActionHandler::showDialog);
}

void DialogOpenActionHandler::showDialog()
{
    if (!m_dialog) {
        m_dialog = createDialog(m_title, m_dialogType, m_parentWidget);
        if (auto* base = qobject_cast<BaseDialog*>(m_dialog))
            base->setFKey(m_fKey);
        if (BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar()) {
            LOGD << "Disable button bar focus";
            bar->setEnabled(false);
            // The bar may be destroyed before the dialog finishes, so the slot holds a guarded
            // pointer.
            QPointer<BaseButtonBar> guarded(bar);
            connect(m_dialog, &QDialog::finished, this, [guarded] {
                LOGD << "Enable button bar focus";
                if (!guarded)
                    return;
                // Enabled first, because a disabled widget cannot take the focus.
                guarded->setEnabled(true);
                guarded->focusFirstButton();
            });
        }
        // Cleared on destruction, so the next trigger builds a new dialog.
        connect(m_dialog, &QObject::destroyed, this, [this] { m_dialog = nullptr; });
    }
    m_dialog->show();
    m_dialog->activateWindow();
}
