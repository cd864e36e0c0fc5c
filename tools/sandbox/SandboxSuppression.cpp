// The list manager's suppression choice for a send: the suppression lists that can be applied to given
// recipient lists, and their categories.
//
// A suppression list (addresses, domains or MD5 hashes of addresses) recognises a recipient by its
// e-mail address, so it shares the key of recipient lists whose primary key is an e-mail field. It is
// offered when every given list is keyed so; with no lists given nothing narrows the choice. These
// are also the only lists that a deployment takes as suppression lists.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Lists = QVListManagerSoap;

namespace {

// Whether the suppression lists apply to the given lists; an ID without a list is a fault, as is a
// list that is not a recipient list.
bool suppressionApplies(SandboxState &state, const QList<qint32> &listIds)
{
    bool applies = true;
    for (const qint32 id : listIds) {
        const SandboxList &list = state.listById(id);
        if (!list.isRecipientList())
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("The list %1 is not a recipient list.").arg(id));
        const auto key = state.findField(list.list->PrimaryKey);
        if (!key || key->FieldType != QVFieldType::QVFT_EMAIL)
            applies = false;
    }
    return applies;
}

} // namespace

void addSuppressionHandlers(SandboxDispatcher &d)
{
    // The categories that hold such lists, in the order of the categories.
    d.add<Lists::GetListCategoriesWithSamePrimaryKeysRequest,
          Lists::GetListCategoriesWithSamePrimaryKeysResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            if (!suppressionApplies(state, in.ListIDs))
                return;
            QSet<qint32> holding;
            for (const SandboxList &list : std::as_const(state.lists)) {
                if (!list.isRecipientList())
                    holding.insert(list.list->CategoryID);
            }
            for (const auto &category : std::as_const(state.listCategories)) {
                if (holding.contains(category->ID))
                    out.result.append(std::make_shared<QVCategory>(*category));
            }
        });
    // Such lists of one category, by ID.
    d.add<Lists::GetListsFromCategoryWithSamePrimaryKeysRequest,
          Lists::GetListsFromCategoryWithSamePrimaryKeysResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            state.listCategoryById(in.CategoryID);
            if (!suppressionApplies(state, in.ListIDs))
                return;
            for (const SandboxList &list : std::as_const(state.lists)) {
                if (list.isRecipientList() || list.list->CategoryID != in.CategoryID)
                    continue;
                auto item = std::make_shared<QVListDTO>();
                item->ID = list.list->ID;
                item->Name = list.list->Name;
                out.result.append(item);
            }
        });
}

} // namespace qv::sandbox
