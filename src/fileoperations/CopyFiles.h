// A thread that copies files to their destinations: two index-aligned lists,
// or every file below a source folder matching name filters into a folder
// named like its own parent below the destination. It checks the
// destination's free space first, reports progress in percent and the
// entries it left alone because their destination existed, and flushes
// with "sync" at the end.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

using FileInfoListPair = QPair<QList<QFileInfo>, QList<QFileInfo>>;

class CopyFiles : public QThread {
    Q_OBJECT

public:
    CopyFiles(QString sourcePath, QString destinationPath, QStringList nameFilters, QObject* parent = nullptr);
    CopyFiles(QList<QFileInfo> sources, QList<QFileInfo> destinations, QObject* parent = nullptr);
    ~CopyFiles() override;

    void setSourcePath(QString sourcePath, QStringList nameFilters);
    void setDestinationPath(QString destinationPath) { m_DestinationPath = destinationPath; }
    void setSourceFiles(QList<QFileInfo> sources);
    void setDestinationFiles(QList<QFileInfo> destinations) { m_DestinationFiles = destinations; }
    void setOverwrite(bool overwrite) { m_Overwrite = overwrite; }
    int getFileCount() const { return m_SourceFiles.size(); }

signals:
    void finished();
    void progress(int percent);
    void failed(QString message);
    void overwritten(FileInfoListPair files);

public slots:
    void run() override;

private:
    QList<QFileInfo> findFiles() const;
    void calculateBytes();

    QList<QFileInfo> m_SourceFiles;
    QList<QFileInfo> m_DestinationFiles;
    QString m_SourcePath;
    QString m_DestinationPath;
    qint64 m_TotalBytes = 0;
    QStringList m_NameFilters;
    bool m_Overwrite = false;
};

Q_DECLARE_METATYPE(FileInfoListPair)
