// The per-user settings file "users.json" held in memory as one document:
//
//   { "userNames": [..], "currentUser": "..",
//     "<user>": { "systemSettings": { name: value },
//                 "scanSettings": { "<probe>": { "examType": "..",
//                                                 <probe setting>: value,
//                                                 "<exam type>": { name: value } } } } }
//
// Between load() and destruction the document in memory is the truth: the
// file is read only by load() and written (atomically) only by save().
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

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
    virtual bool save();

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
    void touched(const QString& key) { m_Pieces.remove(key); }
    void touchedAll() { m_Pieces.clear(); }

    UserSettings* m_UserSettings = nullptr;
    QString m_Filename;
    QJsonObject m_Json;
    // Serialized text of each top-level member as it appears in the file
    // (a change re-serializes one user, not the ~500 kB of all of them).
    QHash<QString, QByteArray> m_Pieces;
};
