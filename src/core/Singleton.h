// The one form of a process-wide object in this code base:
//
//     class Probe : public QObject, public quellmar::Singleton<Probe> {
//         friend class quellmar::Singleton<Probe>;
//         static Probe* createInstance(); // how the process's own one is built
//         void finishInstance();          // optional: runs once Instance()
//                                         // returns the new object
//         ...
//     };
//
//     Probe::Instance()       the object a test set, else the process's own,
//                             built on first use;
//     Probe::setInstance(p)   tests: Instance() returns p from now on and the
//                             caller keeps it; the process's own object, if
//                             one was built, is destroyed. setInstance(nullptr)
//                             returns to a fresh process object on next use.
//
// The process's own object is owned here and by nothing else (it has no Qt
// parent). It is destroyed with the QCoreApplication when one existed when it
// was built, else at exit, and last-built first.
#pragma once

#include <QCoreApplication>

#include <memory>
#include <mutex> // std::recursive_mutex: the second phase may ask for Instance()

namespace quellmar {

template <class T>
class Singleton {
public:
    static T* Instance()
    {
        std::lock_guard<std::recursive_mutex> lock(s_Mutex);
        if (s_Set)
            return s_Set;
        if (!s_Own) {
            s_Own.reset(T::createInstance());
            if (QCoreApplication::instance() && !s_Routine) {
                qAddPostRoutine(&Singleton::destroyOwn);
                s_Routine = true;
            }
            // A second phase that may itself ask for Instance().
            finish(s_Own.get(), 0);
        }
        return s_Own.get();
    }

    static void setInstance(T* instance)
    {
        std::unique_ptr<T> own;
        {
            std::lock_guard<std::recursive_mutex> lock(s_Mutex);
            own = std::move(s_Own);
            s_Set = instance;
        }
        // Destroyed outside the lock: its destructor may ask for Instance().
    }

protected:
    Singleton() = default;
    ~Singleton()
    {
        // An object destroyed by its owner while it is the one Instance()
        // returns is forgotten, so nothing reaches it afterwards.
        std::lock_guard<std::recursive_mutex> lock(s_Mutex);
        if (s_Set && static_cast<Singleton*>(s_Set) == this)
            s_Set = nullptr;
        if (s_Own && static_cast<Singleton*>(s_Own.get()) == this)
            (void)s_Own.release();
    }

private:
    template <class U>
    static auto finish(U* object, int) -> decltype(object->finishInstance(), void())
    {
        object->finishInstance();
    }
    static void finish(T*, long) { }

    static void destroyOwn()
    {
        std::unique_ptr<T> own;
        {
            std::lock_guard<std::recursive_mutex> lock(s_Mutex);
            own = std::move(s_Own);
            s_Routine = false; // a later application needs it again
        }
    }

    static inline std::recursive_mutex s_Mutex; // guards s_Own and s_Set
    static inline std::unique_ptr<T> s_Own;
    static inline T* s_Set = nullptr;
    static inline bool s_Routine = false; // destroyOwn is among the application's post routines
};

} // namespace quellmar
