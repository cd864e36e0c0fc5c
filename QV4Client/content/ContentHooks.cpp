/*
 * Holds one set of each kind of hooks for the whole program, made on first use, so every caller
 * shares what was filled in.
 */
#include "content/ContentHooks.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"

ContentHooks &contentHooks()
{
    static ContentHooks hooks;
    return hooks;
}

TemplateWizardHooks &templateWizardHooks()
{
    static TemplateWizardHooks hooks;
    return hooks;
}

void showNotAvailable(QWidget *)
{
    MessageDlg(TranslateText(QStringLiteral("not available in this build")), MsgDlgType::Information,
               MsgDlgBtn::OK);
}
