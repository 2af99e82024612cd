// Keeps the values of the settings tracked system-wide (independently of the
// current user) in "systemSettings.json" and applies them at start-up.
// Only values changed while tracking was on have a member; every recorded
// change is saved at once (atomically) once a file name is known.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class BackgroundSaver;
class Settings;
class SettingsObject;

class SystemSettingsTracker : public QObject {
    Q_OBJECT

public:
    explicit SystemSettingsTracker(Settings* settings);
    ~SystemSettingsTracker() override; // waits for the changes handed to the writer

    void registerSetting(SettingsObject* setting);
    // Writes the file and waits for it; a recorded change only hands the
    // file to the writer thread (BackgroundSaver) and returns.
    bool save();
    bool flush();
    int writesMade() const;
    // A missing file is no failure. A file that cannot be parsed is kept
    // aside under a new name and the tracker starts empty (result false).
    bool loadJson(QString path, QStringList* applied);
    bool applySystemSettings(QStringList* applied);
    bool isChangedByUser(SettingsObject* setting) const;
    void clearTrackedSettings();
    void enableSettingsTracking();
    bool disableSettingsTracking();
    bool isTrackingEnabled() const { return m_TrackingEnabled; }
    void setAutoSaveEnabled(bool enabled) { m_AutoSave = enabled; }
    bool isAutoSaveEnabled() const { return m_AutoSave && !m_Filename.isNull(); }
    QString getFilename() const { return m_Filename; }
    QJsonObject getTracked() const { return m_Tracked; }

public slots:
    void settingChanged(SettingsObject* setting);

private:
    QByteArray text() const;
    BackgroundSaver* saver();

    Settings* m_Settings;
    bool m_AutoSave = true;
    bool m_TrackingEnabled = true;
    QJsonObject m_Tracked;
    QString m_Filename;
    std::unique_ptr<BackgroundSaver> m_Saver; // last: the first to go
};
