#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Pickers that the drop folder window opens but that are built elsewhere: the import source editor (in
// its picker mode) and the deployment picker of the sending subsystem. An empty hook means the picker
// is not available in this build.
struct DeploymentChoice
{
    QList<qint32> ids;
    QStringList names; // parallel to ids
};

struct DropFolderHooks
{
    // The import source editor as a picker, with selectedSourceId chosen first; the chosen source, or
    // null when the user cancelled or chose none.
    std::function<std::shared_ptr<QVWebServices::QVListImportSource>(QWidget *owner, qint32 selectedSourceId)>
        pickImportSource;
    // The deployment picker with the deployments chosen so far; none when the user cancelled.
    std::function<std::optional<DeploymentChoice>(QWidget *owner, const QList<qint32> &chosen)>
        selectDeployments;
};

DropFolderHooks &dropFolderHooks();
