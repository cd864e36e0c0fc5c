/*
 * Reads the current creative's ID once, then requests its five lists in turn with that same ID.
 */
#include "content/variables/CreativeLists.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"

void RefreshCreativeLists()
{
    const qint32 creative = Session().CurrentCreativeID;
    WsGetBuilderCreativeVariables(creative);
    WsGetCreativeTemplates(creative);
    WsGetCreativeEvents(creative);
    WsGetSharedEvents(creative);
    WsGetSharedVariables(creative);
}
