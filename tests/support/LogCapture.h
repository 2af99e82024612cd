// Attaches a capture to the main logger for the life of one test scope.
#pragma once

#include "core/Log.h"

#include <QString>
#include <QStringList>

#include <vector>

class LogCapture {
public:
    LogCapture() { qlog::init(qlog::c_MainInstance, qlog::verbose).addAppender(&m_Capture); }
    ~LogCapture() { qlog::get(qlog::c_MainInstance)->removeAppender(&m_Capture); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<qlog::Record> records() const { return m_Capture.records(); }
    QStringList messages() const { return m_Capture.messages(); }
    QStringList messagesAt(qlog::Severity severity) const
    {
        QStringList found;
        for (const qlog::Record& record : m_Capture.records())
            if (record.severity == severity)
                found << QString::fromStdString(record.message);
        return found;
    }
    // All messages, one per line.
    QString all() const { return messages().join('\n'); }
    int count() const { return int(m_Capture.records().size()); }
    // Messages equal to the text.
    int count(const QString& text) const { return messages().count(text); }
    bool contains(const QString& text) const { return messages().contains(text); }
    // Whether any message holds the text.
    bool mentions(const QString& text) const
    {
        for (const QString& message : messages())
            if (message.contains(text))
                return true;
        return false;
    }
    void clear() { m_Capture.clear(); }

private:
    qlog::CaptureAppender m_Capture;
};
