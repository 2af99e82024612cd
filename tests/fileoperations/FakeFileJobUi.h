// The file jobs' screen for a test: progress displays that behave like the
// kit's dialog (exec waits until closed; a close from the "user" ends the
// wait early), questions answered from a list, boxes and toasts recorded.
#pragma once

#include "fileoperations/FileJobUi.h"

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

// Serves a single run: m_Closed is never reset, so once closed every later exec() returns at once.
class FakeJobProgress : public FileJobProgress {
public:
    void setValue(int value) override { values << value; }
    void setMessage(const QString& message) override
    {
        messages << message;
        if (onMessage)
            onMessage(message);
    }
    // Goes through setMessage() first, so an onMessage hook that reads values sees them without
    // this call's value.
    void setProgressAndMessage(int value, const QString& message) override
    {
        setMessage(message);
        setValue(value);
    }
    void exec() override
    {
        // A hook may close the display before the job gets here. quit() does nothing to a loop
        // that isn't running, so without this check the wait would never end.
        if (!m_Closed)
            m_Loop.exec();
    }
    void close() override
    {
        m_Closed = true;
        m_Loop.quit();
    }
    bool isClosed() const override { return m_Closed; }
    QList<int> values;
    QStringList messages;
    std::function<void(const QString&)> onMessage;

private:
    QEventLoop m_Loop;
    bool m_Closed = false;
};

class FakeFileJobUi : public FileJobUi {
public:
    // The fake is installed for as long as it lives. Its destructor clears whatever is installed,
    // so two of them should not overlap.
    FakeFileJobUi() { FileJobServices::Instance()->setUi(this); }
    ~FakeFileJobUi() override { FileJobServices::Instance()->setUi(nullptr); }

    std::unique_ptr<FileJobProgress> progress(const QString& title, const QString&, QWidget*, int) override
    {
        titles << title;
        auto progress = std::make_unique<FakeJobProgress>();
        current = progress.get();
        // Runs before the job receives the display, so a test can set onMessage or close it ahead
        // of the first message.
        if (onProgress)
            onProgress(progress.get());
        return progress;
    }
    Answer askOverwrite(const QString&, const QString& text, QWidget*) override
    {
        questions << text;
        if (onQuestion)
            onQuestion();
        // Answers are used up from the front, and a question beyond the list gets Cancel: with two
        // answers queued, the third question is cancelled. onQuestion has already run, so it can
        // still add one.
        return answers.isEmpty() ? Cancel : answers.takeFirst();
    }
    void warningOk(const QString& title, const QString& text) override { boxes << "warning " + title + ": " + text; }
    void criticalOk(const QString& title, const QString& text) override { boxes << "critical " + title + ": " + text; }
    QPointer<QObject> toast(const QString& text, int msecs) override
    {
        toasts << QString("%1 (%2)").arg(text).arg(msecs);
        auto* handle = new QObject;
        handles << handle;
        return handle;
    }
    void closeToast(QObject* toast) override
    {
        // Records the toast's position in handles, which matches its position in toasts, so
        // closing the second one appends 1. Entries stay in handles to keep these positions
        // steady.
        closed << handles.indexOf(toast);
        delete toast;
    }

    QStringList titles;
    QStringList questions;
    QList<Answer> answers;
    QStringList boxes;
    QStringList toasts;
    QList<int> closed;
    QList<QObject*> handles;
    // Becomes null by itself when the job destroys the display it owns.
    QPointer<FakeJobProgress> current;
    std::function<void(FakeJobProgress*)> onProgress;
    std::function<void()> onQuestion;
};
