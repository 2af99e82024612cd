// Scripted screenshots for the help pages: the generator drives the
// application's own interface through a fixed script of screens (system
// states, soft-key menus, dialogs, the AI overlay), grabs the main window at
// each point and saves PNG images below the help resources' image folder,
// one folder per device variant. Which scripted screens are saved, and
// under which names, a manifest per variant says ("LiteScreenshot.jsonc",
// "ProScreenshot.jsonc" in the resources' "json" folder):
//
//     { "screenshots": [ { "type": "Freeze", "screen": "freeze.png",
//                          "buttonBar": "freeze-bar.png" }, ... ] }
//
// "type" is a scripted screen ("Freeze", "Menu", "Caliper", "Kelbry", on
// the Pro also "Patient" and "Annotate") or the text of a soft-key entry
// whose menu is opened and captured. The script advances by single-shot
// timers on the GUI thread, so the event loop lays out every state,
// dialog and menu before its grab. Everything it reaches of the
// application goes through the EngineeringHost the shell hands in.
#pragma once

#include "core/Quellmar.h"

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class EngineeringHost;

class BaseScreenshotGenerator : public QObject {
    Q_OBJECT

public:
    struct Capture {
        QString screen; // relative to the image root; empty for none
        QString buttonBar;
    };
    struct Step {
        std::function<void()> action;
        Capture capture;
        bool overlayPopup = false;
        int delayMs = 0; // 0 or less: the default delay
    };

    // Below the shipped resources: the pictures the help shows, and the
    // manifests that name them.
    static constexpr const char* c_ImageDir = "/help/images/";
    static constexpr const char* c_ManifestDir = "/json/";
    // The pictures' folder as a device path (below the root when used).
    static QString imageRoot();
    static constexpr int c_BarTop = 738;
    static constexpr int c_BarHeight = 30;
    static constexpr int c_AiOffWaitMs = 500;
    static constexpr int c_AiOffWaits = 30;

    ~BaseScreenshotGenerator() override;

    // A Lite generator for a Lite variant, else a Pro one. No parent; it
    // deletes itself when its run ends or start refuses.
    static BaseScreenshotGenerator* create(EngineeringHost* host);
    bool start();
    static QString getRunStatus();

    virtual QString getManifestFileName() const = 0;

protected:
    BaseScreenshotGenerator(EngineeringHost* host, QObject* parent);

    virtual void buildSteps(const QMap<QString, Capture>& captures) = 0;

    void appendStep(std::function<void()> action, const Capture& capture = Capture(), bool overlayPopup = false,
                    int delayMs = 0);
    void appendNormal();
    void appendStateCapture(const QMap<QString, Capture>& captures, const QString& name, Quellmar::SystemStateId state);
    void appendMenuCaptures(const QMap<QString, Capture>& captures);
    void appendKelbryCapture(const QMap<QString, Capture>& captures);
    bool wants(const QMap<QString, Capture>& captures, const QString& name) const;
    Capture captureFor(const QMap<QString, Capture>& captures, const QString& name) const;
    void transitionTo(Quellmar::SystemStateId state);
    void setKelbry(bool on);
    void injectKey(Quellmar::KeyCodes key);

    EngineeringHost* m_MainWindow;
    QVector<Step> m_Steps;
    int m_DefaultDelayMs = 300;
    int m_AiOffRetries = 0;
    bool m_OwnsRun = false;

private:
    QMap<QString, Capture> readManifest() const;
    void runStep(int index);
    void completeStep(int index);
    void saveImage(const QPixmap& pixmap, const QString& path) const;
    QPixmap grabScreen() const;

    static int m_RunState;
    static int m_StepIndex;
    static int m_StepCount;
    static QStringList m_Errors;
};

class LiteScreenshotGenerator : public BaseScreenshotGenerator {
    Q_OBJECT

public:
    LiteScreenshotGenerator(EngineeringHost* host, QObject* parent);
    QString getManifestFileName() const override;

protected:
    void buildSteps(const QMap<QString, Capture>& captures) override;
};

class ProScreenshotGenerator : public BaseScreenshotGenerator {
    Q_OBJECT

public:
    ProScreenshotGenerator(EngineeringHost* host, QObject* parent);
    QString getManifestFileName() const override;

protected:
    void buildSteps(const QMap<QString, Capture>& captures) override;
};
