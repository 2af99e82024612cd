/*
 * Passes upload progress to a display that needs no screen, and chooses what an upload shows: the
 * installed UI's dialog, or this display without one.
 */
#include "cloud/UploadJobUi.h"

void LoopUploadProgress::setProgressAndMessage(int value, const QString& message)
{
    m_Display.setValue(value);
    m_Display.setMessage(message);
}

void LoopUploadProgress::showFinished()
{
    setProgressAndMessage(100, QStringLiteral("Complete. Press Freeze to Exit."));
    close();
}
std::unique_ptr<UploadProgress> UploadJobServices::progress(const QString& title, QWidget* parent)
{
    if (m_Ui)
        return m_Ui->progress(title, parent);
    return std::make_unique<LoopUploadProgress>();
}
