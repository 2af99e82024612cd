// A setting for the editor tests: it counts set() calls and can be told to
// answer with a given result instead of storing.
#pragma once

#include "settings/SettingsObject.h"

// Each set() overload logs its call first, then answer decides: the default stores through
// SettingsObject, while another result is handed back unstored, save that SET_INFO_WRAP_MIN also
// stores the minimum. The int overload fills values and the variant one texts, so a test can tell
// which was used.
class TestSetting : public SettingsObject {
public:
    TestSetting(const QString& name, int def, int min, int max, int step, const QString& unit = QString())
        : SettingsObject(name, def, min, max, step, true, unit, 0)
    {
    }
    // The value is an index into options: three options give the range 0 to 2.
    TestSetting(const QString& name, int def, const QVariantList& options)
        : SettingsObject(name, def, 0, options.size() - 1, 1, true, options, 0)
    {
    }
    using SettingsObject::set;
    SetResult set(int value) override
    {
        ++calls;
        values << value;
        if (answer == SET_INFO_WRAP_MIN) {
            SettingsObject::set(getMin());
            return answer;
        }
        if (answer != SET_SUCC)
            return answer;
        return SettingsObject::set(value);
    }
    SetResult set(const QVariant& value) override
    {
        ++calls;
        texts << value.toString();
        if (answer != SET_SUCC)
            return answer;
        bool ok = false;
        const int number = value.toInt(&ok);
        // Calls the base directly, so one variant set counts once and leaves values alone.
        return ok ? SettingsObject::set(number) : SET_ERR_NO_OPT;
    }
    bool elaborateSet(int) override { return true; }

    SetResult answer = SET_SUCC;
    int calls = 0;
    QList<int> values;
    QStringList texts;
};
