// What a job shows when nobody can look: the shell hands each library the
// user-facing side of its jobs through a slot (UiSlot), and a job that finds
// the slot empty (a test, a tool) keeps its progress in a HeadlessDisplay,
// whose exec() waits in an event loop of its own until close().
#pragma once

#include <QString>

#include <memory>

class QEventLoop;

namespace quellmar {

class HeadlessDisplay {
public:
    HeadlessDisplay();
    ~HeadlessDisplay();
    HeadlessDisplay(const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

    void setValue(int value) { m_Value = value; }
    void setMessage(const QString& message) { m_Message = message; }
    // Returns at once once closed; close() from inside ends the wait.
    void exec();
    void close();
    bool isClosed() const { return m_Closed; }
    int value() const { return m_Value; }
    QString message() const { return m_Message; }

private:
    std::unique_ptr<QEventLoop> m_Loop;
    bool m_Closed = false;
    int m_Value = 0;
    QString m_Message;
};

// The user-facing side a library's jobs reach: null (the default) until the
// shell hands one in; not owned.
template <class Ui>
class UiSlot {
public:
    Ui* ui() const { return m_Ui; }
    void setUi(Ui* ui) { m_Ui = ui; }

protected:
    Ui* m_Ui = nullptr;
};

} // namespace quellmar
