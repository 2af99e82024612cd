// Answers the blocking message boxes of a test as the user would: every
// visible StaticMessageBox is read (all its label texts, title first) and
// closed with the next scripted button, Ok when the script is empty. The
// texts seen are kept in order.
#pragma once

#include "dialogs/StaticMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        connect(&m_Poll, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<StaticMessageBox*>(w); box && box->isVisible()) {
                    QStringList texts;
                    for (QLabel* label : box->findChildren<QLabel*>())
                        if (!label->text().isEmpty())
                            texts << label->text();
                    seen << texts.join(" | ");
                    if (auto* text = box->findChild<QLabel*>(QStringLiteral("MessageBoxText")))
                        formats << text->textFormat();
                    press(box, answers.isEmpty() ? StaticMessageBox::Ok : answers.takeFirst());
                }
        });
        m_Poll.start(20);
    }
    // Whether a box holding the text was seen.
    bool saw(const QString& text) const
    {
        for (const QString& s : seen)
            if (s.contains(text))
                return true;
        return false;
    }
    QStringList seen;
    // The text format of each box's message, in the same order.
    QList<Qt::TextFormat> formats;
    QList<int> answers;

private:
    // The box's own button of that role, clicked as the Select key would.
    static void press(StaticMessageBox* box, int button)
    {
        const QString name = button == StaticMessageBox::Yes ? "yes"
            : button == StaticMessageBox::No                 ? "no"
            : button == StaticMessageBox::Cancel             ? "cancel"
                                                             : "ok";
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text().compare(name, Qt::CaseInsensitive) == 0) {
                b->click();
                return;
            }
        box->done(button);
    }

    QTimer m_Poll;
};
