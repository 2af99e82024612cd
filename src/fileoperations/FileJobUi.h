// What the file jobs (export, backup, restore) and the USB stick watcher
// show the user: the kit's progress dialog, message boxes and toasts live
// above the controllers, so the shell hands them in through FileJobServices.
// Without one (a test, a tool) a blocking job waits in an event loop of its
// own until it ends, an overwrite question is answered Cancel, and boxes
// and toasts are only logged.
#pragma once

#include "core/HeadlessDisplay.h"
#include "core/Singleton.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

// One modal progress display. exec() returns when close() is called or the
// user cancels; after that the display is gone and the setters do nothing.
class FileJobProgress : public QObject {
    Q_OBJECT

public:
    virtual void setValue(int value) = 0;
    virtual void setMessage(const QString& message) = 0;
    // Both at once, drawn once.
    virtual void setProgressAndMessage(int value, const QString& message) = 0;
    virtual void exec() = 0;
    virtual void close() = 0;
    // Closed by close() or by the operator: an answer that comes after it
    // does not count.
    virtual bool isClosed() const = 0;
};

class FileJobUi {
public:
    enum Answer { Yes, YesToAll, No, NoToAll, Cancel };

    virtual ~FileJobUi() = default;
    // A cancellable progress dialog of 0 to 100 over parent (the main
    // window when null), width pixels wide when width > 0.
    virtual std::unique_ptr<FileJobProgress> progress(const QString& title, const QString& message, QWidget* parent,
                                                      int width) = 0;
    // A modal question with Yes, Yes to All, No, No to All and Cancel.
    virtual Answer askOverwrite(const QString& title, const QString& text, QWidget* parent) = 0;
    // Boxes with one OK button, opened without waiting.
    virtual void warningOk(const QString& title, const QString& text) = 0;
    virtual void criticalOk(const QString& title, const QString& text) = 0;
    // A toast on the main window; msecs < 0 stays until closed. The
    // returned object closes it when deleted or through closeToast.
    virtual QPointer<QObject> toast(const QString& text, int msecs) = 0;
    virtual void closeToast(QObject* toast) = 0;
};

// The stand-in without a screen: an event loop that close() ends.
class LoopProgress : public FileJobProgress {
    Q_OBJECT

public:
    void setValue(int value) override { m_Display.setValue(value); }
    void setMessage(const QString& message) override { m_Display.setMessage(message); }
    void setProgressAndMessage(int value, const QString& message) override
    {
        setValue(value);
        setMessage(message);
    }
    void exec() override { m_Display.exec(); }
    void close() override { m_Display.close(); }
    bool isClosed() const override { return m_Display.isClosed(); }
    int value() const { return m_Display.value(); }
    QString message() const { return m_Display.message(); }

private:
    quellmar::HeadlessDisplay m_Display;
};

class FileJobServices : public QObject,
                        public quellmar::Singleton<FileJobServices>,
                        public quellmar::UiSlot<FileJobUi> {
    Q_OBJECT

public:
    FileJobServices() = default;

    // With no ui (the default): the stand-ins above.

    std::unique_ptr<FileJobProgress> progress(const QString& title, const QString& message, QWidget* parent,
                                              int width = 0);
    FileJobUi::Answer askOverwrite(const QString& title, const QString& text, QWidget* parent);
    void warningOk(const QString& title, const QString& text);
    void criticalOk(const QString& title, const QString& text);
    QPointer<QObject> toast(const QString& text, int msecs);
    void closeToast(QObject* toast);

private:
    friend class quellmar::Singleton<FileJobServices>;
    static FileJobServices* createInstance() { return new FileJobServices; }
};
