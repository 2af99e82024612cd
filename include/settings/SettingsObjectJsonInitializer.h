// The parser of one catalogue entry (a catalogue file's member for one
// setting, or a scan setting of a probe description file). It checks the
// entry, reports every problem into a JsonPlog and hands the result to a
// SettingsObject: to its constructor when a factory creates the setting, or
// to load() when an existing setting is re-configured.
//
// An entry is parsed once, by the first getter; later getters return that
// result.
#pragma once

#include "settings/SettingsObject.h"
#include "utilities/JsonPlog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class SettingsObjectJsonInitializer : public QObject {
    Q_OBJECT

public:
    // Indexes of the four "provided" flags of a parse.
    enum ProvidedFlag { PROVIDED_MIN = 0, PROVIDED_MAX = 1, PROVIDED_STEP = 2, PROVIDED_DEFAULT = 3 };

    SettingsObjectJsonInitializer();
    SettingsObjectJsonInitializer(QString key, QJsonValue entry, int trackedBy, int metaControl, JsonPlog* plog);
    // Starts from the setting's current parameters; the entry changes only
    // what it names.
    SettingsObjectJsonInitializer(SettingsObject* setting, QJsonValue entry, JsonPlog* plog);
    ~SettingsObjectJsonInitializer() override;

    void setup(QString key, QJsonValue entry, int trackedBy, int metaControl, JsonPlog* plog);

    // Virtual operations, in this order.
    // Seeds from the setting and returns setting->load(this) when the entry
    // is valid, else SET_ERR_UNDEFINED. Does not clear an earlier parse.
    virtual SettingsObject::SetResult setup(SettingsObject* setting, QJsonValue entry, JsonPlog* plog);
    virtual void parse();
    virtual bool parse(QJsonValue entry, JsonPlog* plog);
    // `provided` points at the four provided flags (min, max, step, default).
    virtual bool parseOptions(QJsonValue value, JsonPlog* plog, bool* provided);
    virtual bool getObject(QJsonObject object, QString key, JsonPlog* plog, QJsonObject& out, bool optional);
    virtual bool getString(QJsonObject object, QString key, JsonPlog* plog, QString& out, bool optional);
    virtual bool getInt(QJsonObject object, QString key, JsonPlog* plog, int& out, bool optional);
    virtual bool getFloat(QJsonObject object, QString key, JsonPlog* plog, float& out, bool optional);
    virtual bool getDouble(QJsonObject object, QString key, JsonPlog* plog, double& out, bool optional);
    virtual bool getBool(QJsonObject object, QString key, JsonPlog* plog, bool& out, bool optional);
    virtual bool getArray(QJsonObject object, QString key, JsonPlog* plog, QJsonArray& out, bool optional);
    virtual int getOptionIndex(const QJsonValue& value) const;
    virtual QStringList getAvailableOptions() const;

    // Installs an option list: n > 0 gives 0..n-1 step 1 default 0 and marks
    // min, max and step provided; none gives all four 0 and marks all four.
    // `provided` must not be null.
    void setOptions(const QList<QVariant>& list, bool* provided);

    // Every getter parses first.
    bool isValid();
    QString getKey();
    int getMin();
    int getMax();
    int getStep();
    int getDef();
    bool getEnabled();
    bool hasOptions();
    QVariantList getOptions();
    bool hasUnit();
    QString getUnit();
    int getTrackedBy();
    int getMetaCtrl();
    bool getWrap();

    bool isSetUp() const { return m_SetUp; }
    bool isParsed() const { return m_Parsed; }
    QJsonValue getEntry() const { return m_Entry; }
    JsonPlog* getPlog() const { return m_Plog; }

protected:
    void copyFrom(SettingsObject* setting);

    bool m_SetUp = false;
    bool m_Parsed = false;
    bool m_Valid = false;
    int m_Min = 0;
    int m_Max = 0;
    int m_Step = 0;
    int m_Default = 0;
    bool m_Enabled = false;
    bool m_HasOptions = false;
    int m_TrackedBy = SettingsObject::TRACKED_BY_USER;
    int m_MetaCtrl = SettingsObject::META_WHEN_ENABLED;
    bool m_Wrap = false;
    JsonPlog* m_Plog = nullptr;
    QVariantList m_Options;
    QString m_Unit;
    QString m_Key;
    QJsonValue m_Entry;
};
