// The reporting service: the creative categories offered to the list query's event conditions.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

void addReportingHandlers(SandboxDispatcher &d)
{
    // The creative categories with their creatives, both in the data's order.
    d.add<Reporting::GetCreativeCategoriesRequest, Reporting::GetCreativeCategoriesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &category : call.state.creativeCategories) {
                auto entry = std::make_shared<QVRCreativeCategory>();
                entry->ID = category->ID;
                entry->Name = category->Name;
                for (const auto &creative : call.state.queryCreatives) {
                    if (creative->CategoryID != category->ID)
                        continue;
                    auto item = std::make_shared<QVRCreative>();
                    item->ID = creative->ID;
                    item->Name = creative->Name;
                    entry->Creatives.append(item);
                }
                out.result.append(entry);
            }
        });
}

} // namespace qv::sandbox
