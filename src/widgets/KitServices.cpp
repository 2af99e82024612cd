/*
 * Passes beeps to the installed sounder and measures the main window's bars. Without a sounder the
 * beeps do nothing. An unset, destroyed or hidden bar measures 0, as the QPointer members turn
 * null when their widget dies.
 */
#include "widgets/KitServices.h"

#include "widgets/BaseButtonBar.h"

BaseButtonBar* KitServices::bottomButtonBar() const
{
    return qobject_cast<BaseButtonBar*>(m_BottomBar.data());
}

void KitServices::setBottomButtonBar(BaseButtonBar* bar)
{
    m_BottomBar = bar;
}

void KitServices::beepSuccess(bool force)
{
    if (m_Sounds)
        m_Sounds->beepSuccess(force);
}

void KitServices::beepWarning(bool force)
{
    if (m_Sounds)
        m_Sounds->beepWarning(force);
}

void KitServices::beepCritical(bool force)
{
    if (m_Sounds)
        m_Sounds->beepCritical(force);
}

int KitServices::topInfoHeight() const
{
    // isHidden() ignores the ancestors, so a bar still counts while its window is not shown.
    return m_TopInfo && !m_TopInfo->isHidden() ? m_TopInfo->height() : 0;
}

int KitServices::sideInfoWidth() const
{
    return m_SideInfo && !m_SideInfo->isHidden() ? m_SideInfo->width() : 0;
}

int KitServices::bottomBarHeight() const
{
    return m_BottomBar && !m_BottomBar->isHidden() ? m_BottomBar->height() : 0;
}
