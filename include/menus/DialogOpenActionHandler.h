// A menu or bar entry that opens a dialog: created on the first trigger,
// raised again while it lives, given the entry's soft key as its own key;
// the soft-key bar is disabled while a dialog it created is open.
#pragma once

#include "core/Quellmar.h"
#include "dialogs/BaseDialog.h"

#include <QAction>
#include <QDialog>

class DialogOpenActionHandler : public QAction {
    Q_OBJECT

public:
    // A null title selects the creator without a title; dialogType -1: none given.
    DialogOpenActionHandler(const QString& text, const QString& title = QString(), QWidget* parentWidget = nullptr,
                            QObject* parent = nullptr, int dialogType = -1,
                            Quellmar::KeyCodes fKey = Quellmar::Key_None);

    QDialog* getDialog() const { return m_dialog; }

    virtual QDialog* createDialog(QWidget* parent) = 0;
    virtual QDialog* createBaseDialog(const QString& title, QWidget* parent) = 0;
    virtual QDialog* createBaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent) = 0;

public slots:
    virtual void showDialog();

protected:
    Quellmar::KeyCodes m_fKey;
    QDialog* m_dialog = nullptr;
    QWidget* m_parentWidget;
    QString m_title;
    int m_dialogType;
};

template <class T>
class DialogOpenAction : public DialogOpenActionHandler {
public:
    using DialogOpenActionHandler::DialogOpenActionHandler;

    QDialog* createDialog(QWidget* parent) override { return new T(parent); }
    QDialog* createBaseDialog(const QString& title, QWidget* parent) override { return new T(title, parent); }
    QDialog* createBaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent) override
    {
        return new T(title, type, parent);
    }
};
