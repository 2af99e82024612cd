// A setting whose options are plain values of type T (int, float or
// QString); the member receives the selected value.
#pragma once

#include "core/Assert.h"
#include "core/Log.h"
#include "settings/SettingsObject.h"
#include "settings/SimpleOptCtrlJsonInit.h"

#include <QList>

template <typename M, typename T>
class SimpleOptCtrlSetting : public SettingsObject {
public:
    // form 1: the bool member; form 0: the void member.
    SimpleOptCtrlSetting(SimpleOptCtrlJsonInit<T>* initializer, int category, M* object,
                         bool (M::*boolMember)(const T&), void (M::*voidMember)(const T&), int form)
        : SettingsObject(initializer, category)
        , m_Object(object)
        , m_BoolMember(boolMember)
        , m_VoidMember(voidMember)
        , m_Form(form)
    {
        initializer->parse();
        m_Values = initializer->getValues();
    }

    bool elaborateSet(int index) override
    {
        // The typed values must match the option list; an index they do not
        // cover never reaches the member.
        if (index < 0 || index >= m_Values.size() || !m_Object)
            return false;
        switch (m_Form) {
        case 1:
            return m_BoolMember && (m_Object->*m_BoolMember)(m_Values.at(index));
        case 0:
            if (!m_VoidMember)
                return false;
            (m_Object->*m_VoidMember)(m_Values.at(index));
            return true;
        default:
            QM_UNREACHABLE("a member form outside its enumeration");
            LOGE << "Invalid member function type";
            return false;
        }
    }

    SetResult load(SettingsObjectJsonInitializer* initializer) override
    {
        auto* typed = dynamic_cast<SimpleOptCtrlJsonInit<T>*>(initializer);
        if (!typed)
            return SET_ERR_INV_OPT;
        typed->parse();
        // An entry without "options" brings no typed values: keep the ones
        // that match the current option list.
        if (!typed->getValues().isEmpty())
            m_Values = typed->getValues();
        return SettingsObject::load(initializer);
    }

    QList<T> getValues() const { return m_Values; }

protected:
    QList<T> m_Values;
    M* m_Object;
    bool (M::*m_BoolMember)(const T&);
    void (M::*m_VoidMember)(const T&);
    int m_Form;
};
