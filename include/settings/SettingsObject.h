// The base of every setting: one named integer value (the option index for
// a setting with options) with default, range, step, wrap rule, enabled
// flag, options, unit, metadata rule, tracker and lock holders.
//
// A value changes only through set(int): it validates, asks the subclass's
// elaborateSet() to apply the value to the controlled object, and only when
// that succeeds stores and signals it. The other parameters change through
// setters with elaborate*() hooks of the same pattern; a false hook result
// refuses the change (nothing stored, nothing signalled).
//
// Subclasses that override one of the overloaded virtuals (set, ...) bring
// the other into scope with `using SettingsObject::set;`.
#pragma once

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

class Settings;
class SettingsObjectJsonInitializer;

class SettingsObject : public QObject {
    Q_OBJECT

public:
    enum SetResult {
        SET_SUCC = 0, // stored
        SET_ERR_MIN = 1, // below the minimum, wrap off
        SET_ERR_MAX = 2, // above the maximum, wrap off
        SET_INFO_WRAP_MIN = 3, // above the maximum, wrap on: the minimum was stored
        SET_INFO_WRAP_MAX = 4, // below the minimum, wrap on: the maximum was stored
        SET_ERR_NO_OPT = 5, // a QVariant for a setting without options is no number
        SET_ERR_INV_OPT = 6, // a QVariant that is none of the options
        SET_ERR_UNDEFINED = 7, // elaborateSet refused
        SET_ERR_DISABLED = 8,
        SET_ERR_LOCKED = 9
    };
    Q_ENUM(SetResult)

    // Which tracker persists the setting's changes.
    enum TrackedByControl {
        TRACKED_BY_NONE = 0,
        TRACKED_BY_USER = 1,
        TRACKED_BY_SYSTEM = 2,
        TRACKED_BY_INVALID = 3 // an unknown JSON word; never stored in a setting
    };

    // When the setting goes into media metadata.
    enum MetadataControl {
        META_WHEN_ENABLED = 0,
        META_ALWAYS = 1,
        META_NEVER = 2,
        META_INVALID = 3 // an unknown JSON word; never stored in a setting
    };

    // Only PHASE_RESETTING changes behaviour (set(int) skips the enabled and
    // lock checks); subclasses may read it to tell a reset from a user change.
    enum UpdatePhase { PHASE_LOADING = 0, PHASE_RESETTING = 1, PHASE_REAPPLYING = 2, PHASE_READY = 3 };

    struct LockHolder {
        QObject* source = nullptr; // the key of the holder
        QString reason; // shown while the lock is in force; may be empty
        QMetaObject::Connection connection; // source's destroyed() releases the lock
    };

    // From a parsed catalogue entry; the entry's wrap flag is not taken over.
    SettingsObject(SettingsObjectJsonInitializer* initializer, int category);
    // Built in code: tracked by user, metadata never.
    SettingsObject(QString name, int def, int min, int max, int step, bool enabled, int category);
    SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QList<QVariant> options,
                   int category);
    SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QString unit, int category);
    SettingsObject(QString name, int def, int min, int max, int step, bool enabled, QList<QVariant> options,
                   QString unit, int category);
    // For subclasses that fill in range, value, tracker and metadata rule
    // themselves. Everything starts at 0/false, tracked by none, metadata
    // never, phase ready.
    SettingsObject(QString name, bool hasOptions, bool hasUnit, int category);
    ~SettingsObject() override;

    // Virtual operations, in this order.
    virtual QString getName() const;
    virtual bool isEnabled();
    virtual int getMax();
    virtual int getMin();
    virtual int getStep();
    virtual int getDefault();
    virtual SetResult set(int value);
    virtual int get();
    virtual void reset();
    virtual bool reapply();
    virtual bool hasOptions();
    virtual SetResult set(const QVariant& value);
    virtual bool setOptions(const QVariantList& options);
    virtual QVariantList getOptions();
    virtual QString getOptionsAsString();
    virtual QStringList getOptionsAsStringList();
    virtual QString convertOptionToString(const QVariant& option);
    virtual bool setUnit(const QString& unit);
    virtual QString getUnit();
    virtual QString toString();
    virtual bool useStringForTracker();
    virtual SetResult load(SettingsObjectJsonInitializer* initializer);

    // The hooks (public so that wrappers and tests can drive them).
    virtual bool elaborateSet(int value) = 0;
    virtual bool elaborateEnable(bool enabled);
    virtual bool elaborateMax(int max);
    virtual bool elaborateMin(int min);
    virtual bool elaborateStep(int step);
    // Base: stores count - 1 as the maximum, without rangeChanged.
    virtual bool elaborateOptions(const QVariantList& options);
    virtual bool elaborateDefault(int def);
    virtual bool elaborateUnit(const QString& unit);
    virtual void elaborateReset();

    SetResult incr();
    SetResult decr();

    // The words a set is reported with in a toast or a log line: "Min",
    // "Max", "no options!", "Invalid index!", "setting is disabled!", and
    // "undefined error!" for every other refusal; null for a stored value,
    // a wrapped one included.
    static QString setResultRemark(SetResult result);

    bool setEnabled(bool enabled);
    bool setMin(int min);
    bool setMax(int max);
    bool setStep(int step);
    bool setDefault(int def);

    // A null source is refused. The holder's lock ends with
    // setLocked(false, source) or the destruction of source.
    void setLocked(bool locked, QObject* source, const QString& reason = QString());
    bool isLocked() const;
    // The first non-empty reason in holder order; empty when none.
    QString getLockReason() const;
    QVector<LockHolder> getLockHolders() const { return m_LockHolders; }

    // With options: the option at index (invalid outside the list); without:
    // the current value whatever the index.
    QVariant getOption(int index);
    QVariant getCurrentOption();
    QVariant getDefaultOption();
    // -1 without options or when no option equals value.
    int getOptionIndex(const QVariant& value);
    QString getDefaultAsString();

    int getCategory() const { return m_Category; }
    bool isWrapEnabled() const { return m_Wrap; }
    void setWrapEnabled(bool wrap) { m_Wrap = wrap; }
    MetadataControl getMetaControl() const { return m_MetaControl; }
    void setMetaControl(MetadataControl control) { m_MetaControl = control; }
    TrackedByControl getTrackedBy() const { return m_TrackedBy; }
    UpdatePhase getUpdatePhase() const { return m_Phase; }
    Settings* getOwner() const { return m_Owner; }
    void setOwner(Settings* owner) { m_Owner = owner; }
    // Stores an index without checks, hooks or signals (for callers that
    // move the current option to its new position in a changed list).
    void remapValue(int value) { m_Value = value; }

    bool includeInMetadata();
    // Whether a tracker holds a stored value (false without owner).
    bool isModified();

    static QString getMetaControlKey(); // "includeInMeta"
    static QString getTrackedByKey(); // "trackedBy"
    static MetadataControl toMetadataControlFromJson(const QString& word);
    static TrackedByControl toTrackedByControlFromJson(const QString& word);
    static QString toStringFromMetadataControl(MetadataControl control);
    static QString toStringFromTrackedByControl(TrackedByControl control);
    static QStringList getMetadataControlJsonOptions(); // "always", "never", "when enabled"
    static QStringList getTrackedByControlJsonOptions(); // "none", "system", "user"

signals:
    void currentOptionChanged(QVariant option);
    void valueChanged(SettingsObject* c);
    void configChanged(SettingsObject* c);
    void defaultChanged(SettingsObject* c);
    void unitChanged(SettingsObject* c);
    void enabledChanged(bool enb);
    void rangeChanged(int min, int max, int step);
    void optionsChanged(QVariantList options, QStringList descriptions);
    void notifyLocked(bool locked, const QString& reason);

protected:
    void init(int def, int min, int max, int step, bool enabled, bool hasOptions, QList<QVariant> options, bool hasUnit,
              QString unit, TrackedByControl trackedBy, MetadataControl metaControl);
    void setUpdatePhase(UpdatePhase phase) { m_Phase = phase; }
    // For the name-and-flags constructor's subclasses: the reset baseline.
    void setBaseline(int def, int min, int max, int step, bool enabled, const QVariantList& options = QVariantList(),
                     const QString& unit = QString());
    void setTrackedBy(TrackedByControl trackedBy) { m_TrackedBy = trackedBy; }

    // Fields; subclasses built with the name-and-flags constructor fill them.
    UpdatePhase m_Phase = PHASE_READY;
    int m_Min = 0;
    int m_Max = 0;
    int m_Step = 0;
    bool m_Enabled = false;
    int m_Value = 0;
    int m_Default = 0;
    bool m_Wrap = false;
    QVariantList m_Options;
    QString m_Unit;
    TrackedByControl m_TrackedBy = TRACKED_BY_NONE;
    MetadataControl m_MetaControl = META_NEVER;
    Settings* m_Owner = nullptr;
    QVector<LockHolder> m_LockHolders;
    QString m_Name;
    int m_Category = 0;
    bool m_HasOptions = false;
    bool m_HasUnit = false;
    int m_BaseMin = 0;
    int m_BaseMax = 0;
    int m_BaseStep = 0;
    bool m_BaseEnabled = false;
    int m_BaseDefault = 0;
    QVariantList m_BaseOptions;
    QString m_BaseUnit;

private:
    // incr() and decr(): the next value, which may lie outside int.
    SetResult stepTo(qint64 next);
    static const QMap<QString, MetadataControl>& metadataWords();
    static const QMap<QString, TrackedByControl>& trackedByWords();
};

Q_DECLARE_METATYPE(SettingsObject*)
