// Deletes a list of files on a thread of its own, reporting each, then
// removes the folders the deletion left empty, bottom up, never the root or
// anything outside it (an empty root removes no folder). run() starts it;
// worker and thread release themselves when it ends.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class DeleteFilesWorker : public QObject {
    Q_OBJECT

public:
    DeleteFilesWorker(QList<QFileInfo> const& files, QString const& root);
    ~DeleteFilesWorker() override;

    void run();

public slots:
    void deleteFiles();

signals:
    void progress(int percent, QString const& message);
    void error(QStringList const& files);
    void finished();

private:
    void removeEmptiedDirectories();

    QList<QFileInfo> m_Files;
    QStringList m_Errors;
    QString m_Root;
    // The folders of the files reached without a link, for the walk up.
    QSet<QString> m_Walked;
};
