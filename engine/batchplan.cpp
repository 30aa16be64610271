#include "batchplan.h"

#include "newname.h"
#include "replacestring.h"

namespace {

FileResult newNameFor(const QByteArray &name, const BatchRequest &request)
{
    const std::optional<QString> decoded = decodeNameExactly(name);
    if (!decoded)
        return { FileFate::NotText, {} };
    const QString replaced = ReplaceString(*decoded, request.searchText, request.replacementText);
    if (replaced == *decoded)
        return { FileFate::Unchanged, {} };
    const std::optional<QByteArray> encoded = encodeNameExactly(replaced);
    if (!encoded || !isAcceptableName(*encoded) || wouldHide(name, *encoded))
        return { FileFate::NameRefused, {} };
    return { FileFate::NotReached, *encoded };
}

} // namespace

BatchPlan planBatch(const BatchRequest &request)
{
    BatchPlan plan;
    plan.reserve(request.names.size());
    for (const QByteArray &name : request.names)
        plan.append(newNameFor(name, request));
    return plan;
}
