// The per-user settings file "users.json" held in memory as one document:
//
//   { "userNames": [..], "currentUser": "..",
//     "<user>": { "systemSettings": { name: value },
//                 "scanSettings": { "<probe>": { "examType": "..",
//                                                 <probe setting>: value,
//                                                 "<exam type>": { name: value } } } } }
//
// Between load() and destruction the document in memory is the truth: the
// file is read only by load() and written (atomically) only by save() and
// saveSoon().
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>

class BackgroundSaver;
class JsonPlog;
class UserSettings;

class UserJson {
public:
    enum LoadResult {
        LOAD_SUCC = 0, // read, the clean-up removed nothing
        LOAD_ERR = 1, // exists but cannot be read (or kept aside); discard this object
        LOAD_CHANGED = 2 // new, rebuilt or cleaned: the caller saves at once
    };

    UserJson();

    virtual QJsonObject createJsonTemplate();
    // The clean-up run over every freshly read document.
    virtual QJsonObject removeObsoletes(const QJsonObject& json, JsonPlog& plog, bool& changed);
    virtual ~UserJson();
    virtual LoadResult load(UserSettings* userSettings, const QString& path);
    virtual void setSystemSetting(const QString& user, const QString& name, const QVariant& value);
    virtual QMap<QString, QVariant> getSystemSettings(const QString& user);
    virtual QVariant getSystemSetting(const QString& user, const QString& name);
    virtual bool removeSystemSetting(const QString& user, const QString& name);
    virtual void setScanSetting(const QString& user, const QString& probe, const QString& examType, const QString& name,
                                const QVariant& value);
    virtual QMap<QString, QVariant> getScanSettings(const QString& user, const QString& probe, const QString& examType);
    virtual QVariant getScanSetting(const QString& user, const QString& probe, const QString& examType,
                                    const QString& name);
    virtual bool removeScanSetting(const QString& user, const QString& probe, const QString& examType,
                                   const QString& name);
    virtual bool removeScanSettings(const QString& user);
    virtual void setExamType(const QString& user, const QString& probe, const QString& examType);
    virtual QString getExamType(const QString& user, const QString& probe);
    virtual void setProbeSetting(const QString& user, const QString& probe, const QString& name, const QVariant& value);
    virtual QMap<QString, QVariant> getProbeSettings(const QString& user, const QString& probe);
    virtual QVariant getProbeSetting(const QString& user, const QString& probe, const QString& name);
    virtual bool removeProbeSetting(const QString& user, const QString& probe, const QString& name);
    // Writes the document and waits for it to be on disk.
    virtual bool save();
    // Hands the document to the file's writer thread and returns at once;
    // changes made while a write is under way are merged into the next one
    // (BackgroundSaver). The destructor waits for what is handed over.
    void saveSoon();
    // Waits until everything handed over is on disk; false when the last
    // write failed.
    bool flush();
    // Writes of the users file finished so far.
    int writesMade() const;
    // Called on the writer thread with the errno of each write of the users
    // file that failed (BackgroundSaver::setOnFailure).
    void setOnSaveFailure(std::function<void(int)> handler) { m_OnSaveFailure = std::move(handler); }

    bool removeUser(const QString& user);
    bool clear();
    // Searches the user's "systemSettings" and every probe and exam-type
    // section.
    bool isChangedByUser(const QString& user, const QString& name);
    QString getFilename() const { return m_Filename; }
    // A collector named after the file; the caller owns it.
    JsonPlog* createLogger();

    // The selected user and the user list reach the file through these.
    void setCurrentUser(const QString& user);
    void setUserNames(const QStringList& names);
    QJsonObject getJson() const { return m_Json; }
    // The file's text: Qt's indented form of the document, built from the
    // kept text of every top-level member that did not change.
    QByteArray toJson();

private:
    // Every change of m_Json names the top-level member it touched.
    void touched(const QString& key)
    {
        m_Pieces.remove(key);
        m_TouchedAt.insert(key, ++m_Generation);
    }
    void touchedAll()
    {
        m_Pieces.clear();
        m_TouchedAt.clear();
        m_AllTouchedAt = ++m_Generation;
    }
    // Takes over the member texts the writer thread made for a copy of the
    // document, those of members not touched since the copy.
    void adoptWrittenPieces();

    BackgroundSaver* saver();
    // The file's text from a document and the kept texts of its members
    // (completed with those missing).
    static QByteArray textOf(const QJsonObject& json, QHash<QString, QByteArray>& pieces);

    UserSettings* m_UserSettings = nullptr;
    QString m_Filename;
    QJsonObject m_Json;
    // Serialized text of each top-level member as it appears in the file
    // (a change re-serializes one user, not the ~500 kB of all of them).
    QHash<QString, QByteArray> m_Pieces;
    // Which copy of the document a member text belongs to: every change
    // counts up m_Generation; a text made for the copy of generation g is
    // still right for a member last touched at or before g.
    quint64 m_Generation = 0;
    quint64 m_AllTouchedAt = 0;
    QHash<QString, quint64> m_TouchedAt;
    // The member texts the writer made for its last copy, handed back.
    struct WrittenPieces {
        std::mutex mutex; // guards the two members below
        quint64 generation = 0;
        QHash<QString, QByteArray> pieces;
    };
    std::shared_ptr<WrittenPieces> m_Written = std::make_shared<WrittenPieces>();
    std::function<void(int)> m_OnSaveFailure;
    // Declared last: destroyed first, it writes what is still waiting while
    // the rest of the object is whole.
    std::unique_ptr<BackgroundSaver> m_Saver;
};
