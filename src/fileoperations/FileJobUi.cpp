#include "fileoperations/FileJobUi.h"

#include "core/Log.h"

std::unique_ptr<FileJobProgress> FileJobServices::progress(const QString& title, const QString& message,
                                                           QWidget* parent, int width)
{
    if (m_Ui)
        return m_Ui->progress(title, message, parent, width);
    return std::make_unique<LoopProgress>();
}

FileJobUi::Answer FileJobServices::askOverwrite(const QString& title, const QString& text, QWidget* parent)
{
    if (m_Ui)
        return m_Ui->askOverwrite(title, text, parent);
    LOGW << title << ": " << text << " (no one to ask: cancelled)";
    return FileJobUi::Cancel;
}

void FileJobServices::warningOk(const QString& title, const QString& text)
{
    if (m_Ui)
        m_Ui->warningOk(title, text);
    else
        LOGW << title << ": " << text;
}

void FileJobServices::criticalOk(const QString& title, const QString& text)
{
    if (m_Ui)
        m_Ui->criticalOk(title, text);
    else
        LOGE << title << ": " << text;
}

QPointer<QObject> FileJobServices::toast(const QString& text, int msecs)
{
    if (m_Ui)
        return m_Ui->toast(text, msecs);
    LOGI << text;
    return QPointer<QObject>();
}

void FileJobServices::closeToast(QObject* toast)
{
    if (m_Ui && toast)
        m_Ui->closeToast(toast);
}
