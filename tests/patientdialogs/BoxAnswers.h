// Answers the blocking message boxes a test's steps raise, as the user does
// with the keypad: Right from the button the box opened on to Yes (or Ok),
// or to No when asked, then Select (Return). Every box seen is kept as
// "title | text", and the button it opened on.
#pragma once

#include "dialogs/StaticMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>

class BoxAnswers {
public:
    BoxAnswers()
    {
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { answer(); });
        m_Timer.start();
    }

    // The next question is answered No; every other one Yes (or its one
    // button). The answer is reached with the arrows from the button the
    // box opened on, as a keypad user does, and that button is kept.
    void answerNextNo() { m_NextNo = true; }
    QStringList seen;
    QStringList openedOn; // the focused button's text as each box opened
    QString last() const { return seen.isEmpty() ? QString() : seen.last(); }
    void clear()
    {
        seen.clear();
        openedOn.clear();
    }

private:
    static QString focusedText(QWidget* box)
    {
        auto* button = qobject_cast<QPushButton*>(box->focusWidget());
        return button ? button->text() : QString();
    }

    void answer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<StaticMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            QStringList texts;
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            seen << texts.join(" | ");
            QApplication::setActiveWindow(box);
            openedOn << focusedText(box);
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            const QStringList wishes = m_NextNo ? QStringList{"No"} : QStringList{"Yes", "Ok"};
            m_NextNo = false;
            QString wanted = focusedText(box);
            for (const QString& wish : wishes) {
                bool offered = false;
                for (QPushButton* button : buttons)
                    offered = offered || button->text() == wish;
                if (offered) {
                    wanted = wish;
                    break;
                }
            }
            for (int i = 0; i < buttons.size() && focusedText(box) != wanted; ++i)
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Right);
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            return;
        }
    }

    QTimer m_Timer;
    bool m_NextNo = false;
};
