// Answers the blocking message boxes a test's steps raise, as the user does
// with the keypad: Select (Return) on the focused button (Yes or Ok), or
// Right then Select for No. Every box seen is kept as "title | text".
#pragma once

#include "dialogs/StaticMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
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

    // The next question is answered No (Right, then Select).
    void answerNextNo() { m_NextNo = true; }
    QStringList seen;
    QString last() const { return seen.isEmpty() ? QString() : seen.last(); }
    void clear() { seen.clear(); }

private:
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
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            if (m_NextNo) {
                m_NextNo = false;
                QTest::keyClick(target, Qt::Key_Right);
                target = box->focusWidget() ? box->focusWidget() : box;
            }
            QTest::keyClick(target, Qt::Key_Return);
            return;
        }
    }

    QTimer m_Timer;
    bool m_NextNo = false;
};
