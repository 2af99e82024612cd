// What UploadFiles::start() shows: the kit's progress dialog lives above the
// controllers, so the shell hands in how to make one through
// UploadJobServices. Without one (a test, a tool) start() waits in an event
// loop of its own until the upload has ended.
#pragma once

#include "core/HeadlessDisplay.h"
#include "core/Singleton.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// One modal progress display of an upload. exec() returns when close() is
// called or the operator closes it (Freeze).
class UploadProgress : public QObject {
    Q_OBJECT

public slots:
    virtual void setProgressAndMessage(int value, const QString& message) = 0;
    // The upload has ended: 100 and "Complete. Press Freeze to Exit.", open
    // until the operator closes it.
    virtual void showFinished() = 0;
    virtual void close() = 0;

public:
    virtual void exec() = 0;
};

class UploadJobUi {
public:
    virtual ~UploadJobUi() = default;
    // The unattended job's dialog (it blanks the screen while nobody looks)
    // over parent, the main window when null.
    virtual std::unique_ptr<UploadProgress> progress(const QString& title, QWidget* parent) = 0;
};

// The stand-in without a screen: an event loop that ends with the upload.
class LoopUploadProgress : public UploadProgress {
    Q_OBJECT

public:
    void setProgressAndMessage(int value, const QString& message) override;
    // Nobody is there to close it: the end closes it.
    void showFinished() override;
    void close() override { m_Display.close(); }
    void exec() override { m_Display.exec(); }
    int value() const { return m_Display.value(); }
    QString message() const { return m_Display.message(); }

private:
    quellmar::HeadlessDisplay m_Display;
};

class UploadJobServices : public QObject,
                          public quellmar::Singleton<UploadJobServices>,
                          public quellmar::UiSlot<UploadJobUi> {
    Q_OBJECT

public:
    UploadJobServices() = default;

    // With no ui (the default): the stand-in above.
    std::unique_ptr<UploadProgress> progress(const QString& title, QWidget* parent);

private:
    friend class quellmar::Singleton<UploadJobServices>;
    static UploadJobServices* createInstance() { return new UploadJobServices; }
};
