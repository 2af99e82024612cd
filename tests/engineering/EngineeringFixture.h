// What the engineering dialogs' tests share: the kit's main window with its
// bars (KitFixture), a host that answers with that window, and readers for
// the message boxes and toasts the dialogs raise.
#pragma once

#include "KitFixture.h"

#include "dialogs/BaseMessageBox.h"
#include "engineering/EngineeringHost.h"
#include "widgets/BaseNotifier.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QLabel>
#include <QStringList>

#include <functional>

struct TestEngineeringHost : EngineeringHost {
    QWidget* mainWindow() override { return window; }
    QGraphicsScene* imageScene() override { return scene; }
    BaseModel* model() override { return variant; }
    BaseButtonBar* bottomButtonBar() override { return bar; }
    void transitionTo(Quellmar::SystemStateId target) override { transitions << int(target); }
    bool isAiEnabled() override { return aiModel != 0; }
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override
    {
        aiCalls << int(model);
        aiModel = int(model);
        return true;
    }
    bool setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel model) override
    {
        unaskedAiCalls << int(model);
        aiCalls << int(model);
        aiModel = int(model);
        return true;
    }
    SystemMonitor* systemMonitor() override { return monitor; }
    VideoIP* videoIP() override { return video; }
    MultiFrameBufferCtrl* multiFB() override { return multiFB_; }

    QWidget* window = nullptr;
    QGraphicsScene* scene = nullptr;
    BaseModel* variant = nullptr;
    BaseButtonBar* bar = nullptr;
    SystemMonitor* monitor = nullptr;
    VideoIP* video = nullptr;
    MultiFrameBufferCtrl* multiFB_ = nullptr;
    QList<int> transitions;
    QList<int> aiCalls;
    QList<int> unaskedAiCalls; // started without the disclaimer
    int aiModel = 0;
};

struct EngineeringFixture : KitFixture {
    EngineeringFixture()
    {
        host.window = &window;
        host.bar = bar;
        EngineeringServices::Instance()->setHost(&host);
    }
    ~EngineeringFixture() { EngineeringServices::Instance()->setHost(nullptr); }

    TestEngineeringHost host;
};

// The title and text of every message box shown until it is closed: each
// visible box is read and closed from the event loop.
struct BoxReader {
    BoxReader()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets() + QApplication::allWidgets()) {
                auto* box = qobject_cast<BaseMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                auto* title = box->findChild<QLabel*>(QStringLiteral("MessageBoxTitle"));
                titles << (title ? title->text() : QString());
                texts << (box->textLabel() ? box->textLabel()->text() : QString());
                box->close();
            }
        });
        timer.start(20);
    }
    QTimer timer;
    QStringList titles;
    QStringList texts;
};

// The texts of the toasts now shown.
inline QStringList toastTexts()
{
    QStringList texts;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* toast = qobject_cast<BaseNotifier*>(w))
            for (QLabel* label : toast->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
    return texts;
}
