// Clears a setting's pointer to its controlled object when that object is
// destroyed, so that a later set fails in an orderly way instead of calling
// into freed memory. An object that is no QObject cannot be watched and must
// outlive the setting.
#pragma once

#include <QObject>

#include <type_traits>

namespace SettingsWatch {

template <typename M>
QObject* asQObject(M* object)
{
    if constexpr (std::is_base_of<QObject, M>::value) {
        return static_cast<QObject*>(object);
    } else if constexpr (std::is_polymorphic<M>::value) {
        return dynamic_cast<QObject*>(object);
    } else {
        (void)object;
        return nullptr;
    }
}

// `pointer` is the setting's member that holds the object.
template <typename M>
void watch(QObject* setting, M*& pointer)
{
    QObject* object = pointer ? asQObject(pointer) : nullptr;
    if (!object || object == setting)
        return;
    QObject::connect(object, &QObject::destroyed, setting, [&pointer]() { pointer = nullptr; });
}

} // namespace SettingsWatch
