// What the restore dialog needs of the file operations' restore: why it may
// not start now, the directory an archive unpacks into, whether it carries
// the Wi-Fi daemon's store, and the blocking unpack. The shell hands in the one that runs 7z;
// tests hand in their own. Null (the default) leaves the dialog unable to
// restore: it reports the archive as unreadable.
#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QString>

class RestoreOperations {
public:
    virtual ~RestoreOperations() = default;
    // Why no restore may start now; null when one may.
    virtual QString refusalToStart() = 0;
    // The home or the users folder (as Restore names them); null when the archive
    // cannot be listed.
    virtual QString detectExtractDir(const QString& archive) = 0;
    virtual bool archiveHasKerlindStore(const QString& archive) = 0;
    // 1 on success, 2 with the collected errors in error.
    virtual int execute(const QString& archive, const QString& extractDir, QString& error) = 0;
};

class AdminDialogServices : public QObject, public quellmar::Singleton<AdminDialogServices> {
    Q_OBJECT

public:
    AdminDialogServices() = default;

    RestoreOperations* restore() const { return m_Restore; }
    void setRestore(RestoreOperations* restore) { m_Restore = restore; }

private:
    friend class quellmar::Singleton<AdminDialogServices>;
    static AdminDialogServices* createInstance() { return new AdminDialogServices; }

    RestoreOperations* m_Restore = nullptr; // not owned
};
