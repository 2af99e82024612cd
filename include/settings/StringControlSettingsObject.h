// A text setting applied through a member function of the controlled object.
#pragma once

#include "settings/ControlledObjectWatch.h"
#include "settings/StringSettingsObject.h"

// Passes the single text option to a bool member function of the controlled object, whose result
// decides whether the set succeeds.
template <typename M>
class StringControlSettingsObject : public StringSettingsObject {
public:
    StringControlSettingsObject(SettingsObjectJsonInitializer* initializer, M* object, bool (M::*member)(QString),
                                int category)
        : StringSettingsObject(initializer, category)
        , m_Object(object)
        , m_Member(member)
    {
        SettingsWatch::watch(this, m_Object);
    }

    bool elaborateSet(int index) override
    {
        if (!m_Object || !m_Member)
            return false;
        // Index 1, say, stops here; otherwise the member would receive an empty text.
        if (!StringSettingsObject::elaborateSet(index))
            return false;
        // The new text must already be in the option list; false makes set() restore the old one.
        return (m_Object->*m_Member)(getOption(index).toString());
    }

protected:
    M* m_Object;
    bool (M::*m_Member)(QString);
};
