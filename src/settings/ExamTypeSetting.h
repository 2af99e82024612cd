// The setting "ExamType": the attached probe's exam types as options, the
// selected one as value. Setting it applies that exam type through the
// probe settings loader.
#pragma once

#include "settings/SettingsObject.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

class ProbeSettingsLoader;
class Settings;

// Display order of exam types: those with an "index" (a whole number) first,
// by index, then those without, by name; equal indexes by name.
class ExamTypeCompare {
public:
    explicit ExamTypeCompare(const QJsonObject& examTypes);
    bool compare(const QString& a, const QString& b) const;
    bool operator()(const QString& a, const QString& b) const { return compare(a, b); }

private:
    int indexOf(const QString& name) const;
    QJsonObject m_ExamTypes;
};

class ExamTypeSetting : public SettingsObject {
    Q_OBJECT

public:
    static const QString ExamTypeId; // "ExamType"

    ExamTypeSetting(Settings* settings, ProbeSettingsLoader* loader);

    // The exam-type table for the loader; replaces options, default and
    // range without change signals.
    QMap<QString, QJsonObject> initializeFromJson(QJsonObject examTypes);

    bool isEnabled() override;
    // The registry's resets leave the exam type alone.
    void reset() override;
    bool elaborateSet(int index) override;

    // Selects the exam type without resetting the scan settings first.
    SettingsObject::SetResult setNoReset(QString name);
    QString getDefaultExamType();
    QString getCurrentExamType();

private:
    Settings* m_Settings = nullptr; // not owned
    ProbeSettingsLoader* m_Loader = nullptr; // not owned: the registry's own
    bool m_Reset = true;
};
