/*
 * Turns a probe description file into setting values. loadSettings reads the file, passes its exam
 * types to the exam-type setting, adds derived entries to m_ScanSettings and applies that table
 * through the virtual applyScanSettings and applySetting. applyExamType works later from the two
 * stored tables: optionally a reset and the probe's scan settings as the base, then the exam
 * type's values, and the user settings' own pass last. It therefore needs setJsonPath and a
 * loadSettings that found exam types to have run before.
 */
#include "settings/ProbeSettingsLoader.h"

#include "core/Log.h"
#include "settings/ExamTypeSetting.h"
#include "settings/SafeName.h"
#include "settings/Settings.h"
#include "settings/SettingsFactory.h"
#include "settings/SettingsObjectJsonInitializer.h"
#include "settings/TrackingPause.h"
#include "settings/UserSettings.h"
#include "utilities/JsonFile.h"
#include "utilities/JsonParser.h"
#include "utilities/JsonPlog.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>

#include <memory>

namespace {

// The value as the apply messages show it.
QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // The shortest digits that still read back as the same number, so 0.1 shows as 0.1 and 5
        // as 5.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays and objects give an empty text, so a message about a failed object entry shows
    // no value.
    default:
        return QString();
    }
}

QString jsonTypeName(const QJsonValue& value)
{
    return QString::fromLatin1(JsonPlog::jsonType(value));
}

} // namespace

ProbeSettingsLoader::ProbeSettingsLoader(Settings* settings)
    : m_Settings(settings)
    , m_JsonDir(QString())
{
}

ProbeSettingsLoader::~ProbeSettingsLoader() = default;

bool ProbeSettingsLoader::setJsonPath(QString path)
{
    // Stored before the check: a false return still leaves the new path in effect for later loads.
    m_JsonDir = QDir(path);
    if (m_JsonDir.exists()) {
        LOGI << "Probe settings directory is " << m_JsonDir.absolutePath();
        return true;
    }
    LOGE << "Invalid probe json settings file path. Directory " << path << " does not exists!";
    return false;
}

bool ProbeSettingsLoader::loadSettings(QString name)
{
    // The name comes from the probe's EEPROM or a stored users file; it
    // becomes a file name in the probe-file directory and nothing else.
    QString why;
    if (!Quellmar::isSafeFileName(name, &why)) {
        LOGE << "Refusing to load probe settings for '" << name << "': " << why;
        return false;
    }

    const QString path = m_JsonDir.absolutePath() + QLatin1Char('/') + name + QStringLiteral(".jsonc");
    JsonPlog plog(path, false);
    JsonObjectParser file;
    if (!JsonFile::readJsonFile(path, file, &plog)) {
        plog.print();
        return false;
    }

    // Set only once the file has been read, so a refused name or an unreadable file leaves the
    // previous probe's name and tables as they were.
    m_ProbeName = name;

    // Handled keys are removed from the parsed copy, and whatever remains is logged as a category
    // at the end. A differing "Name" only gives a warning; the name asked for remains the probe's
    // name.
    if (file.contains(QStringLiteral("Name"))) {
        QString fileName;
        if (file.get(QStringLiteral("Name"), fileName) && fileName != name) {
            plog.pushWarning(
                QStringLiteral("\"Name\": \"%1\" but should be %2").arg(fileName, QFileInfo(path).completeBaseName()));
        }
        file.remove(QStringLiteral("Name"));
    }

    // Stays -1 when the file has no readable version; the number is only logged and decides
    // nothing here.
    float version = -1;
    if (file.get(QStringLiteral("Version"), version))
        file.remove(QStringLiteral("Version"));
    LOGI << "Probe version is " << version;

    QJsonObject examTypes;
    if (file.get(QStringLiteral("ExamTypes"), examTypes)) {
        // The exam-type setting must already be in the registry. Without it loading ends here,
        // before any scan setting is applied.
        auto* examType = qobject_cast<ExamTypeSetting*>(m_Settings->getSetting(ExamTypeSetting::ExamTypeId));
        if (!examType) {
            LOGE << "ExamType setting object seems missing!";
            return false;
        }
        m_ExamTypes = examType->initializeFromJson(examTypes);
        file.remove(QStringLiteral("ExamTypes"));
    }

    bool result = true;
    QJsonObject scanSettings;
    if (file.get(QStringLiteral("ScanSettings"), scanSettings)) {
        // Must be stored before loadImplicitSettings, which inserts its derived entries into this
        // member; assigned afterwards, it would wipe them out.
        m_ScanSettings = scanSettings;
        JsonObjectParser probeConfig;
        if (file.get(QStringLiteral("ProbeConfig"), probeConfig)) {
            loadImplicitSettings(probeConfig);
            file.remove(QStringLiteral("ProbeConfig"));
        }
        // The probe's values are not the user's choices. Tracking goes back
        // to what it was: switching it on here would record changes that
        // must not be saved (after prepareForShutdown, for one).
        const TrackingPause pause(m_Settings->getUserSetting(), TrackingPause::UserScan);
        result = applyScanSettings();
        file.remove(QStringLiteral("ScanSettings"));
    }

    for (const QString& key : file.keys()) // QJsonObject keys are sorted
        LOGI << "Category " << key;

    plog.print();
    return result;
}

void ProbeSettingsLoader::loadImplicitSettings(JsonObjectParser& probeConfig)
{
    QStringList names;
    JsonObjectParser freqCfg;
    if (probeConfig.get(QStringLiteral("FreqCfg"), freqCfg)) {
        JsonArrayParser bmode;
        if (freqCfg.get(QStringLiteral("BMode"), bmode)) {
            for (int i = 0; i < bmode.count(); ++i) {
                JsonObjectParser element;
                QString name;
                if (bmode.get(i, element) && element.get(QStringLiteral("Name"), name))
                    names << name;
            }
        }
    }

    QJsonObject frequency;
    // Without a named BMode entry the setting is described as switched off with an empty option
    // list. applySetting counts a "disabled" answer to such an entry as success, so this does not
    // fail the load.
    if (names.isEmpty()) {
        frequency.insert(QStringLiteral("enabled"), false);
        frequency.insert(QStringLiteral("options"), QJsonArray());
    } else {
        frequency.insert(QStringLiteral("enabled"), true);
        // The first name in file order becomes the default.
        frequency.insert(QStringLiteral("default"), names.first());
        frequency.insert(QStringLiteral("options"), QJsonArray::fromStringList(names));
    }
    // insert replaces an entry of the same key, so the derived description wins over a "Frequency"
    // written under "ScanSettings".
    m_ScanSettings.insert(QStringLiteral("Frequency"), frequency);

    if (probeConfig.contains(QStringLiteral("SynthCfg"))) {
        QJsonObject synthetic;
        QJsonArray synthCfg;
        if (probeConfig.get(QStringLiteral("SynthCfg"), synthCfg)) {
            synthetic.insert(QStringLiteral("default"), 0);
            synthetic.insert(QStringLiteral("enabled"), true);
            synthetic.insert(QStringLiteral("min"), 0);
            // The highest index, not the count: four SynthCfg entries give the range 0 to 3.
            synthetic.insert(QStringLiteral("max"), synthCfg.size() - 1);
            synthetic.insert(QStringLiteral("step"), 1);
        }
        m_ScanSettings.insert(QStringLiteral("Synthetic"), synthetic);
    }
}

// Takes two kinds of value. An object describes the setting and goes through an initializer;
// anything else is a plain value set on the setting as it stands. The set result is then reduced
// to true or false, with a log line for wraps and failures.
bool ProbeSettingsLoader::applySetting(QString name, QJsonValue value, SettingsFactory* factory)
{
    SettingsObject* setting = m_Settings->getSetting(name);
    if (!setting) {
        LOGE << "Settings " << name << " does not exist!";
        return false;
    }

    SettingsObject::SetResult result = SettingsObject::SET_SUCC;
    if (value.isObject()) {
        // The unique_ptr owns the initializer whichever branch made it. Without a factory, as for
        // exam-type values, the general initializer is used.
        std::unique_ptr<SettingsObjectJsonInitializer> initializer(factory ? factory->createInitializer(name)
                                                                           : new SettingsObjectJsonInitializer());
        result = initializer->setup(setting, value, nullptr);
        // An entry may switch its setting off.
        if (result == SettingsObject::SET_ERR_DISABLED)
            result = SettingsObject::SET_SUCC;
    } else {
        // A plain value for a disabled setting is skipped and still counts as success, so an exam
        // type may name a setting that is switched off without failing as a whole.
        if (!setting->isEnabled()) {
            LOGW << QStringLiteral("Setting %1 is disabled").arg(setting->getName());
            return true;
        }
        // Asked before the JSON type is looked at: a setting with options gets the value as it is,
        // text included. The branches below serve settings without options, which take integers
        // only.
        if (setting->hasOptions()) {
            result = setting->set(value.toVariant());
        } else if (value.isBool()) {
            result = setting->set(value.toBool() ? 1 : 0);
        } else if (value.isDouble()) {
            // toInt falls back to 0 for a number that is not whole: 3 sets 3, but 2.5 sets 0.
            result = setting->set(value.toInt(0));
        } else {
            JsonPlog plog(true);
            plog.pushError(QStringLiteral("Invalid type of '%1' = '%2' is %3 expected %4")
                               .arg(name, valueText(value), jsonTypeName(value), QStringLiteral("int")));
            return false;
        }
    }

    const QString text = valueText(value);
    switch (result) {
    case SettingsObject::SET_SUCC:
        return true;
    case SettingsObject::SET_ERR_MIN:
        LOGE << QStringLiteral("Setting %1 to %2 failed due to underflow").arg(name, text);
        return false;
    case SettingsObject::SET_ERR_MAX:
        LOGE << QStringLiteral("Setting %1 to %2 failed due to overflow").arg(name, text);
        return false;
    case SettingsObject::SET_INFO_WRAP_MIN:
    case SettingsObject::SET_INFO_WRAP_MAX:
        LOGW << QStringLiteral("Setting %1 to %2 wrapped around").arg(name, text);
        return true;
    case SettingsObject::SET_ERR_NO_OPT:
        LOGE << QStringLiteral("Setting %1 to %2 failed due to missing options").arg(name, text);
        return false;
    case SettingsObject::SET_ERR_INV_OPT:
        LOGE << QStringLiteral("Setting %1 to %2 failed due to invalid option").arg(name, text);
        return false;
    case SettingsObject::SET_ERR_DISABLED:
        LOGE << QStringLiteral("Setting %1 to %2 failed, option is disabled").arg(name, text);
        return false;
    default:
        LOGE << QStringLiteral("Setting %1 to %2 failed due to undefined error").arg(name, text);
        return false;
    }
}

bool ProbeSettingsLoader::applyScanSettings()
{
    std::unique_ptr<SettingsFactory> factory;
    if (m_ScanFactoryMaker)
        factory = m_ScanFactoryMaker();
    else
        LOGW << "No scan-settings factory registered: only existing scan settings take the probe's values";
    bool result = true;
    // Runs in key order, not file order. applySetting stands left of && so that it is called even
    // after a failure; with the operands swapped, the first failure would skip all later settings.
    for (auto it = m_ScanSettings.constBegin(); it != m_ScanSettings.constEnd(); ++it)
        result = applySetting(it.key(), it.value(), factory.get()) && result;
    return result;
}

bool ProbeSettingsLoader::applyExamType(QString name, bool resetFirst)
{
    // Both refusals come before anything is paused, reset or changed, so an unknown exam type
    // leaves the settings alone.
    if (m_ExamTypes.isEmpty()) {
        LOGE << "No exam type exists. Did you forget to call loadSettings?";
        return false;
    }
    if (!m_ExamTypes.contains(name)) {
        LOGE << m_ProbeName << " does not have an exam type '" << name << "'";
        return false;
    }

    UserSettings* user = m_Settings->getUserSetting();
    ProbeControl* probe = m_Settings->getProbeControl();
    // Keeps the probe from applying the format while the values are only partly in place. It lasts
    // until the function returns, so the restart below still runs with automatic application off.
    const AutoApplyPause pause(probe);
    TrackingPause tracking(user, TrackingPause::UserScan);

    bool result = true;
    if (resetFirst) {
        // Reset, probe values, exam-type values: later steps overwrite earlier ones. Without
        // resetFirst the exam type's values are laid over the current settings, and those it does
        // not name keep their value.
        m_Settings->resetScanSettings();
        result = applyScanSettings();
    }
    const QJsonObject values = m_ExamTypes.value(name);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        result = applySetting(it.key(), it.value(), nullptr) && result;

    // Recorded even when some values were refused; only the return value tells of that.
    m_CurrentExamType = name;
    if (user)
        user->applyScanSettings(m_ProbeName, name);
    // Back to the state found, not forced on: see loadSettings.
    tracking.restore();

    // wasOn is true only with a probe present, so probe needs no null check here. One restart
    // covers all the values set above; if automatic application was off, the scan is not
    // restarted.
    if (pause.wasOn())
        probe->restartScan(ProbeControl::Restart::ExamTypeChange);
    return result;
}

DummyProbeSettingsLoader::DummyProbeSettingsLoader(Settings* settings)
    : ProbeSettingsLoader(settings)
{
}

DummyProbeSettingsLoader::~DummyProbeSettingsLoader() = default;

// Loading still fills both tables, derived entries included; only this last step is left out, and
// true keeps loadSettings from reporting a failure.
bool DummyProbeSettingsLoader::applyScanSettings()
{
    return true;
}

// Overridden as well because applyExamType calls it directly, not only through applyScanSettings.
bool DummyProbeSettingsLoader::applySetting(QString name, QJsonValue value, SettingsFactory* factory)
{
    Q_UNUSED(name);
    Q_UNUSED(value);
    Q_UNUSED(factory);
    return true;
}
