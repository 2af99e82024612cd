// The progress of a rewrite of the patient fields in stored media: runs a
// MediaMetadataManager on a thread of its own and closes accepted when every
// file was rewritten, rejected otherwise (the manager has then put back what
// it had rewritten). Rejecting the dialog while it runs cancels the rewrite
// after the current file.
#pragma once

#include "dialogs/BaseProgressDialog.h"

#include <QHash>
#include <QStringList>

class QThread;

class MediaMetadataUpdateDialog : public BaseProgressDialog {
    Q_OBJECT

public:
    MediaMetadataUpdateDialog(const QString& title, const QString& message, const int& minimum, const int& maximum,
                              QWidget* parent);
    ~MediaMetadataUpdateDialog() override;

    void updateMediaFiles(const QStringList& files, const QHash<QString, QString>& fields);
    bool isRunning() const { return m_Thread != nullptr; }

public slots:
    void updateMetadataProgress(const int& progressPercentage, const QString& message);
    void handleMetadataUpdateFinished(const bool& success);

private:
    QThread* m_Thread = nullptr;
};
