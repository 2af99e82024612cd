/*
 * Loads the probe's annotate buttons from JSON, serves them page by page, and puts action pages on
 * the host's bottom button bar. The bar is fetched from the host at every call, and without one
 * the bar methods do nothing. A counter of the pages pushed here ties pushPage() to the three ways
 * of removing them, while the annotate page index moves independently of what the bar shows.
 */
#include "measurement/SceneButtonBarController.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "settings/Settings.h"
#include "statemachine/SystemStateHost.h"
#include "utilities/JsonFile.h"
#include "widgets/BaseButtonBar.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

// The match is exact and case-sensitive, so "label" is refused. On false, action is left untouched
// and must not be read.
bool AnnotatePage::actionFromString(const QString& name, quellmar::annotate::AnnotateButtonAction& action)
{
    const struct {
        const char* name;
        quellmar::annotate::AnnotateButtonAction action;
    } kinds[] = {{"LABEL", quellmar::annotate::LABEL},
                 {"ARROW", quellmar::annotate::ARROW},
                 {"KEYBOARD", quellmar::annotate::KEYBOARD},
                 {"EDIT", quellmar::annotate::EDIT}};
    for (const auto& kind : kinds) {
        if (name == QLatin1String(kind.name)) {
            action = kind.action;
            return true;
        }
    }
    return false;
}

SceneButtonBarController::SceneButtonBarController(SystemStateHost* host, QObject* parent)
    : QObject(parent)
    , m_Host(host)
{
}

void SceneButtonBarController::loadAnnotateButtons()
{
    loadAnnotateButtons(Quellmar::resourcePath(QStringLiteral("/json/annotateButtons.jsonc")));
}

void SceneButtonBarController::loadAnnotateButtons(const QString& path)
{
    QJsonObject json;
    QJsonParseError error{};
    // Each early return down to the loop leaves the button list as it was.
    if (!JsonFile::readJsonFile(path, json, &error)) {
        LOGE << "Invalid annotateButtons.jsonc: " << error.errorString();
        return;
    }
    const QString probe = Settings::Instance()->getProbeName();
    if (!json.contains(probe)) {
        LOGE << "Probe not found in annotateButtons.jsonc: " << probe;
        return;
    }
    if (!json.value(probe).isArray()) {
        LOGE << "Annotate button config for probe is not a JSON array: " << probe;
        return;
    }
    // A bad entry is logged and skipped, and the rest still load. Accepted ones keep the file's
    // order, which decides the page they land on.
    for (const QJsonValue& value : json.value(probe).toArray()) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QStringLiteral("label"))) {
            LOGE << "Annotate button entry missing 'label' field for probe: " << probe;
            continue;
        }
        if (!entry.contains(QStringLiteral("type"))) {
            LOGE << "Annotate button entry missing 'type' field for probe: " << probe;
            continue;
        }
        const QString type = entry.value(QStringLiteral("type")).toString();
        quellmar::annotate::AnnotateButtonAction action;
        if (!AnnotatePage::actionFromString(type, action)) {
            LOGE << "Unknown annotate button type: " << type;
            continue;
        }
        m_AnnotatePage.m_Buttons.append({entry.value(QStringLiteral("label")).toString(), action});
    }
}

void SceneButtonBarController::pushPage(QList<QAction*> actions)
{
    BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr;
    if (!bar)
        return;
    // Fills the page up to the bar's button count with null actions: three actions on a bar of
    // five get two nulls. A longer list is passed on uncut.
    while (actions.size() < bar->getButtonCount())
        actions.append(nullptr);
    bar->clearAllHighlights();
    bar->pushActionList(actions);
    // Counted only once the list is really on the bar, since the pop methods rely on this number.
    ++m_PushedPages;
    bar->show();
}

void SceneButtonBarController::popPage()
{
    BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr;
    // The count keeps this controller from popping a list it did not push.
    if (m_PushedPages <= 0 || !bar)
        return;
    bar->popActionList(false);
    --m_PushedPages;
}

void SceneButtonBarController::drainPages()
{
    BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr;
    if (!bar)
        return;
    // The counter falls with each pop and ends at 0, so a second call does nothing. Without a bar
    // the count is kept.
    for (; m_PushedPages > 0; --m_PushedPages)
        bar->popActionList(false);
}

void SceneButtonBarController::popAllPages()
{
    BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr;
    if (!bar)
        return;
    // Differs from drainPages() only in the flag handed to the bar.
    for (; m_PushedPages > 0; --m_PushedPages)
        bar->popActionList(true);
}

void SceneButtonBarController::hideBar()
{
    if (BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr)
        bar->hide();
}

void SceneButtonBarController::setActionHighlight(const QAction* action, bool on)
{
    if (BaseButtonBar* bar = m_Host ? m_Host->getBottomButtonBar() : nullptr)
        bar->setActionHighlight(action, on);
}

QList<SceneButtonBarController::ButtonInfo> SceneButtonBarController::getAnnotationPageButtons() const
{
    // The end is cut to the list's size. With a page size of 4 and 10 buttons, page 2 starts at 8
    // and ends at 10, giving two buttons. An empty list gives start and end 0, hence an empty
    // page.
    const int start = m_AnnotatePage.m_CurrentPage * AnnotatePage::c_PageSize;
    const int end = qMin(start + AnnotatePage::c_PageSize, m_AnnotatePage.m_Buttons.size());
    return start < end ? m_AnnotatePage.m_Buttons.mid(start, end - start) : QList<ButtonInfo>();
}

void SceneButtonBarController::advancePage()
{
    const int next = m_AnnotatePage.m_CurrentPage + 1;
    // Moves on only if the next page would hold at least one button, otherwise wraps to the first.
    // With a page size of 4 and 8 buttons, page 0 goes to 1 (4 < 8), and page 1 back to 0 (8 is
    // not below 8).
    m_AnnotatePage.m_CurrentPage = next * AnnotatePage::c_PageSize < m_AnnotatePage.m_Buttons.size() ? next : 0;
}
