// The measurement mode's one broker for pages on the soft-key bar: it pops
// only what it pushed (never the bar's base list), and it holds the
// connected probe's annotate buttons from annotateButtons.jsonc, five to
// a page.
#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <QString>

class SystemStateHost;

namespace quellmar::annotate {
enum AnnotateButtonAction { LABEL = 0, ARROW = 1, KEYBOARD = 2, EDIT = 3 };
} // namespace quellmar::annotate

template <typename T>
class BaseAnnotatePage {
public:
    struct ButtonInfo {
        QString label;
        T action;
    };
    static const int c_PageSize = 5;

    virtual ~BaseAnnotatePage() = default;

    QList<ButtonInfo> m_Buttons;
    int m_CurrentPage = 0;
};

class AnnotatePage : public BaseAnnotatePage<quellmar::annotate::AnnotateButtonAction> {
public:
    // Exactly "LABEL", "ARROW", "KEYBOARD" or "EDIT".
    static bool actionFromString(const QString& name, quellmar::annotate::AnnotateButtonAction& action);
};

class SceneButtonBarController : public QObject {
    Q_OBJECT

public:
    using ButtonInfo = BaseAnnotatePage<quellmar::annotate::AnnotateButtonAction>::ButtonInfo;

    SceneButtonBarController(SystemStateHost* host, QObject* parent);

    // For the probe connected now; `path` is the file below the root.
    void loadAnnotateButtons(const QString& path);
    void loadAnnotateButtons();
    void pushPage(QList<QAction*> actions);
    void popPage();
    void drainPages();
    void popAllPages();
    void hideBar();
    void setActionHighlight(const QAction* action, bool on);
    QList<ButtonInfo> getAnnotationPageButtons() const;
    void advancePage();
    int pushedPages() const { return m_PushedPages; }

private:
    SystemStateHost* m_Host;
    int m_PushedPages = 0;
    AnnotatePage m_AnnotatePage;
};
