// What the recorder tells the user, handed in by its owner: the kit's
// toasts, the non-blocking warning box and the auto-record beep live above
// the controllers. Without one the recorder only logs.
#pragma once

#include <QString>

class RecorderNotices {
public:
    virtual ~RecorderNotices() = default;
    virtual void toastSuccess(const QString& text, int msecs) = 0;
    virtual void toastWarning(const QString& text, int msecs) = 0;
    virtual void toastError(const QString& text, int msecs) = 0;
    // A warning box with one OK button, shown without waiting.
    virtual void warningOk(const QString& title, const QString& text) = 0;
    virtual void beepAutoRecordStart() = 0;
};
