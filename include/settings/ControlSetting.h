// An integer setting applied through one member function of the controlled
// object, passed as an int or (value == 1) as a bool.
#pragma once

#include "core/Log.h"
#include "settings/ControlledObjectWatch.h"
#include "settings/SettingsObject.h"
#include "settings/SettingsObjectJsonInitializer.h"

// Passes a setting's integer on to one member function of the controlled object, whose signature
// is picked by m_Type. The constructor stores just the form and the object; the matching public
// slot, and m_Index for the indexed form, must be filled in afterwards, before the first set.
// elaborateSet then checks the object, asks memberSet about the slot and calls through it. The
// watch nulls m_Object when a watched object is destroyed, so later sets end at the first check.
template <typename M>
class ControlSetting : public SettingsObject {
public:
    // Each name gives the member's return type, then its argument. A VOID form has no way to
    // refuse a value, so elaborateSet reports success once it has called one.
    enum Type {
        BOOL_INT = 0,
        VOID_INT = 1,
        BOOL_INDEXED_INT = 2,
        BOOL_BOOL = 3,
        VOID_BOOL = 4,
        BOOL_INT_REF = 5,
        VOID_INT_REF = 6,
        BOOL_BOOL_REF = 7,
        VOID_BOOL_REF = 8
    };

    ControlSetting(SettingsObjectJsonInitializer* initializer, int category, const Type& type, M* object)
        : SettingsObject(initializer, category)
        , m_Type(type)
        , m_Object(object)
    {
        SettingsWatch::watch(this, m_Object);
    }

    bool elaborateSet(int v) override
    {
        if (!m_Object) {
            LOGE << getName() << ": Control object is null!";
            return false;
        }
        if (!memberSet()) {
            LOGE << getName() << ": member function is null!";
            return false;
        }
        // Only 1 counts as true: 0, 2 and -1 all reach a bool member as false.
        const bool b = v == 1;
        switch (m_Type) {
        case BOOL_INT:
            return (m_Object->*m_BoolInt)(v);
        case VOID_INT:
            (m_Object->*m_VoidInt)(v);
            return true;
        case BOOL_INDEXED_INT:
            return (m_Object->*m_BoolIndexedInt)(m_Index, v);
        case BOOL_BOOL:
            return (m_Object->*m_BoolBool)(b);
        case VOID_BOOL:
            (m_Object->*m_VoidBool)(b);
            return true;
        // The REF forms bind to v or b, which live only until elaborateSet returns, so a member
        // that keeps the value must copy it.
        case BOOL_INT_REF:
            return (m_Object->*m_BoolIntRef)(v);
        case VOID_INT_REF:
            (m_Object->*m_VoidIntRef)(v);
            return true;
        case BOOL_BOOL_REF:
            return (m_Object->*m_BoolBoolRef)(b);
        case VOID_BOOL_REF:
            (m_Object->*m_VoidBoolRef)(b);
            return true;
        }
        return false;
    }

    Type getType() const { return m_Type; }
    M* getControlledObject() const { return m_Object; }

    // The member slots; only the one of the chosen form is set.
    bool (M::*m_BoolInt)(int) = nullptr;
    void (M::*m_VoidInt)(int) = nullptr;
    bool (M::*m_BoolIntRef)(const int&) = nullptr;
    void (M::*m_VoidIntRef)(const int&) = nullptr;
    bool (M::*m_BoolBool)(bool) = nullptr;
    bool (M::*m_BoolBoolRef)(const bool&) = nullptr;
    void (M::*m_VoidBool)(bool) = nullptr;
    void (M::*m_VoidBoolRef)(const bool&) = nullptr;
    bool (M::*m_BoolIndexedInt)(const int&, const int&) = nullptr;
    int m_Index = -1; // fixed first argument of BOOL_INDEXED_INT

protected:
    // Must pair each form with the same slot as elaborateSet does, since calling through a null
    // member pointer is undefined behaviour.
    bool memberSet() const
    {
        switch (m_Type) {
        case BOOL_INT:
            return m_BoolInt != nullptr;
        case VOID_INT:
            return m_VoidInt != nullptr;
        case BOOL_INDEXED_INT:
            return m_BoolIndexedInt != nullptr;
        case BOOL_BOOL:
            return m_BoolBool != nullptr;
        case VOID_BOOL:
            return m_VoidBool != nullptr;
        case BOOL_INT_REF:
            return m_BoolIntRef != nullptr;
        case VOID_INT_REF:
            return m_VoidIntRef != nullptr;
        case BOOL_BOOL_REF:
            return m_BoolBoolRef != nullptr;
        case VOID_BOOL_REF:
            return m_VoidBoolRef != nullptr;
        }
        // A form outside the table: elaborateSet refuses below.
        return true;
    }

    Type m_Type;
    M* m_Object;
};
