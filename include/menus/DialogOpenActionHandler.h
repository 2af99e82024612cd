// A menu or bar entry that opens a dialog: created on the first trigger,
// raised again while it lives, given the entry's soft key as its own key;
// the soft-key bar is disabled while a dialog it created is open.
//
// How to open a new dialog from a menu, in a dozen lines:
//
// 1. Give the dialog one constructor, taking its title, its kind and its
//    parent, and its own title and kind as two constants the opener reads
//    when the entry names none:
//
//        class ToneDialog : public SettingsBaseDialog {
//            Q_OBJECT
//        public:
//            static constexpr const char* c_Title = "Tone Settings";
//            static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
//            ToneDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
//        };
//
// 2. Add the entry to its menu (the title and kind may be given here):
//
//        addAction(new DialogOpenAction<ToneDialog>(QStringLiteral("Tone"), QString(), window, this));
//
// 3. Anything else that opens the dialog makes it the same way:
//
//        auto* dialog = makeDialog<ToneDialog>(window); // dialogs/BaseDialog.h
//
// A dialog that lives above the kit is added by the shell's
// KitAdministration::createDialogAction the same way.
#pragma once

#include "core/Quellmar.h"
#include "dialogs/BaseDialog.h"

#include <QAction>
#include <QDialog>

class DialogOpenActionHandler : public QAction {
    Q_OBJECT

public:
    // A null title: the dialog's own; dialogType -1: the dialog's own kind.
    DialogOpenActionHandler(const QString& text, const QString& title = QString(), QWidget* parentWidget = nullptr,
                            QObject* parent = nullptr, int dialogType = -1,
                            Quellmar::KeyCodes fKey = Quellmar::Key_None);

    QDialog* getDialog() const { return m_dialog; }

    // title and dialogType as given to the constructor.
    virtual QDialog* createDialog(const QString& title, int dialogType, QWidget* parent) = 0;

public slots:
    virtual void showDialog();

protected:
    Quellmar::KeyCodes m_fKey;
    QDialog* m_dialog = nullptr;
    QWidget* m_parentWidget;
    QString m_title;
    int m_dialogType;
};

template <class Dialog>
class DialogOpenAction : public DialogOpenActionHandler {
public:
    using DialogOpenActionHandler::DialogOpenActionHandler;

    QDialog* createDialog(const QString& title, int dialogType, QWidget* parent) override
    {
        return makeDialog<Dialog>(parent, title, dialogType);
    }
};
