#include "cloud/UploadJobUi.h"

#include <QEventLoop>

LoopUploadProgress::LoopUploadProgress()
    : m_Loop(new QEventLoop(this))
{
}

LoopUploadProgress::~LoopUploadProgress() = default;

void LoopUploadProgress::setProgressAndMessage(int value, const QString& message)
{
    m_Value = value;
    m_Message = message;
}

void LoopUploadProgress::showFinished()
{
    setProgressAndMessage(100, QStringLiteral("Complete. Press Freeze to Exit."));
    close();
}

void LoopUploadProgress::close()
{
    m_Closed = true;
    m_Loop->quit();
}

void LoopUploadProgress::exec()
{
    if (!m_Closed)
        m_Loop->exec();
}

std::unique_ptr<UploadProgress> UploadJobServices::progress(const QString& title, QWidget* parent)
{
    if (m_Ui)
        return m_Ui->progress(title, parent);
    return std::make_unique<LoopUploadProgress>();
}
