// The list import service's import sources and the FTP drop folder service: drop folder categories and
// the drop folders that import dropped files with a source into lists and deployments. The sandbox
// keeps the definitions only; nothing watches a folder here.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Imports = QVListImportSoap;
using Folders = QVFTPDropFolderSoap;

// Fills the sandbox with two import sources, one CSV and one Excel, and with two deployments known
// only by ID and creative name. The source IDs come from the same counter that CreateImportSource
// uses later, so the two cannot collide.
SandboxDropFolderData::SandboxDropFolderData()
{
    const auto addSource = [this](const QString &name, QVSourceFormat format, const QString &delimiter,
                                  const QStringList &headers) {
        auto source = std::make_shared<QVListImportSource>();
        source->ID = nextSourceId++;
        source->Name = name;
        source->Format = format;
        source->Delimiter = delimiter;
        source->TextQualifier = QStringLiteral("\"");
        source->ColumnHeaders = true;
        // Only the Excel format gets its own extension; any other format passed in would be given
        // csv.
        source->FileExt =
            format == QVSourceFormat::QVSF_EXCEL ? QStringLiteral("xlsx") : QStringLiteral("csv");
        source->CodePage = 1252;
        source->Created = source->Modified = QDateTime::currentDateTime();
        for (int i = 0; i < headers.size(); ++i) {
            auto column = std::make_shared<QVListImportSourceColumn>();
            column->Header = headers.at(i);
            // The order counts from 0, while the field ID and column ID count from 1. "Last Name"
            // in the Excel source gets order 2, field 3 and ID 3. The first header, the email
            // address, is the primary key and the one required column.
            column->Order = i;
            column->FieldID = i + 1;
            column->PrimaryKey = i == 0;
            column->Required = i == 0;
            column->Enabled = true;
            column->ID = i + 1;
            source->Columns.append(column);
        }
        importSources.insert(source->ID, source);
    };
    addSource(QStringLiteral("Newsletter sign-ups (CSV)"), QVSourceFormat::QVSF_CSV, QStringLiteral(","),
              {QStringLiteral("Email"), QStringLiteral("First Name")});
    addSource(QStringLiteral("Shop customers (Excel)"), QVSourceFormat::QVSF_EXCEL, QString(),
              {QStringLiteral("Email"), QStringLiteral("First Name"), QStringLiteral("Last Name")});
    // Drop folders can name these two IDs as targets although the sending side has no such
    // deployments; see writeFolder and the GetDeployment handler at the end.
    deploymentCreatives.insert(101, QStringLiteral("Welcome Series"));
    deploymentCreatives.insert(102, QStringLiteral("Spring Sale"));
}

namespace {

// Does not return, so the code after a failed check can rely on the check having held.
[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

// Being marked as not returning lets categoryById end with this call and no return value. The two
// parts give, for example, "No drop folder has the ID 7."
[[noreturn]] void notFound(const QString &what, qint32 id)
{
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
               QStringLiteral("No %1 has the ID %2.").arg(what).arg(id));
}

// Refuses a name that is empty or made of blanks only, and returns it without the blanks around
// it. A caller that wants the name as sent can ignore the result, as writeFolder does.
QString requiredName(const QString &name, const QString &what)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        invalid(QStringLiteral("A %1 needs a name.").arg(what));
    return trimmed;
}

// Returns a reference to the stored pointer itself, so that UpdateImportSource can put a new
// source in its place. The reference holds only until sources are added or removed.
std::shared_ptr<QVListImportSource> &sourceById(SandboxDropFolderData &data, qint32 id)
{
    auto found = data.importSources.find(id);
    if (found == data.importSources.end())
        notFound(QStringLiteral("import source"), id);
    return found.value();
}

// Returns a shared pointer of its own, so the category stays alive for the caller even after it is
// taken out of the list. Changes made through it reach the stored category.
std::shared_ptr<QVDropFolderCategory> categoryById(SandboxDropFolderData &data, qint32 id)
{
    for (const auto &category : std::as_const(data.categories)) {
        if (category->Id == id)
            return category;
    }
    notFound(QStringLiteral("drop folder category"), id);
}

// A reference to the stored pointer, as in sourceById, through which UpdateDropFolderForListImport
// swaps in the changed folder.
std::shared_ptr<QVListImportDropFolder> &folderById(SandboxDropFolderData &data, qint32 id)
{
    auto found = data.folders.find(id);
    if (found == data.folders.end())
        notFound(QStringLiteral("drop folder"), id);
    return found.value();
}

// Names are unique without regard to case. The category with ownId is left out of the comparison,
// so that one can be renamed from "news" to "News". A category that is still to be made has no ID
// yet, and 0 is passed for it.
void checkCategoryName(const SandboxDropFolderData &data, const QString &name, qint32 ownId)
{
    for (const auto &category : data.categories) {
        if (category->Id != ownId && category->Name.compare(name, Qt::CaseInsensitive) == 0)
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("A drop folder category named %1 exists already.").arg(name));
    }
}

// The server keeps the private key and the pass phrase to itself: what it hands out is the layout, the
// public key and how the keys came about.
std::shared_ptr<QVListImportSource> publicCopy(const QVListImportSource &source)
{
    // The keys are cleared in a copy, since clearing them in the source itself would lose them for
    // the sandbox. The column objects are still shared with the stored source.
    auto copy = std::make_shared<QVListImportSource>(source);
    copy->EncryptionPrivateKey.clear();
    copy->EncryptionPassPhrase.clear();
    return copy;
}

// The fields that CreateImportSource and UpdateImportSource share, checked and written into the source.
template <class Request> void writeSource(QVListImportSource &source, const Request &in)
{
    // The source is changed step by step, and a later check can still raise a fault. Callers
    // therefore pass an object that is not stored yet, and store it only after this returns.
    source.Name = requiredName(in.Name, QStringLiteral("import source"));
    // The number comes from the request and need not be one of the enum's values. The check relies
    // on QVSF_NA being the lowest and QVSF_FIXEDWIDTH the highest of them.
    if (int(in.SourceFormat) < int(QVSourceFormat::QVSF_NA) ||
        int(in.SourceFormat) > int(QVSourceFormat::QVSF_FIXEDWIDTH))
        invalid(QStringLiteral("Unknown source format %1.").arg(int(in.SourceFormat)));
    source.Format = in.SourceFormat;
    source.Delimiter = in.Delimiter;
    source.TextQualifier = in.TextQualifier;
    source.ColumnHeaders = in.ColumnHeaders;
    source.VerifyHeaders = in.VerifyHeaders;
    source.ZipPassword = in.ZipPassword;
    source.CodePage = in.CodePage;
    // The columns are replaced as a whole by new objects. In an update the copied source shares
    // its old columns with the stored one, so changing them in place would also change the stored
    // source.
    source.Columns.clear();
    for (const auto &column : in.Columns) {
        if (column)
            source.Columns.append(std::make_shared<QVListImportSourceColumn>(*column));
    }
    source.SourceCompressionFormat = in.SourceCompressionFormat;
    source.PaddingChar = in.PaddingChar;
    source.Description = in.Description;
    source.FileExt = in.FileExt;
    source.Encryption = in.Encryption;
    source.Modified = QDateTime::currentDateTime();

    // The request's value is an instruction, while the stored one tells how the keys came about.
    // Making new keys is stored as QVES_AutoGenerated and saving edited ones as
    // QVES_ManuallyEntered, so the two instructions are not stored themselves.
    switch (in.EncryptionSetup) {
    case QVEncryptionSetup::QVES_AutoGenerateNewKeys: {
        // A new pair made here; the private half and the pass phrase never leave the server.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch(), 16);
        source.EncryptionPublicKey = QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n%1\n"
                                                    "-----END PGP PUBLIC KEY BLOCK-----")
                                         .arg(stamp);
        source.EncryptionPrivateKey = QStringLiteral("private-") + stamp;
        source.EncryptionPassPhrase = QStringLiteral("phrase-") + stamp;
        source.EncryptionSetup = QVEncryptionSetup::QVES_AutoGenerated;
        break;
    }
    case QVEncryptionSetup::QVES_SaveEdittedKeys:
        // The public key may be empty. Since publicCopy hands out neither the private key nor the
        // pass phrase, a client that read the source has to supply both again to use this setup.
        if (in.EncryptionPrivateKey.isEmpty() || in.EncryptionPassPhrase.isEmpty())
            invalid(QStringLiteral("Both a private key and a pass phrase are needed."));
        source.EncryptionPublicKey = in.EncryptionPublicKey;
        source.EncryptionPrivateKey = in.EncryptionPrivateKey;
        source.EncryptionPassPhrase = in.EncryptionPassPhrase;
        source.EncryptionSetup = QVEncryptionSetup::QVES_ManuallyEntered;
        break;
    // The stored setup is kept along with the keys, whatever the request says. A client can so
    // send back a source it has read, where publicCopy emptied the secrets, without wiping them.
    case QVEncryptionSetup::QVES_NA:
    case QVEncryptionSetup::QVES_AutoGenerated:
    case QVEncryptionSetup::QVES_ManuallyEntered:
        // The keys stay as they are; a new source without keys has none.
        break;
    }
}

// Registers the operations on import sources. Drop folders refer to a source by its ID and hold a
// copy of its name, so an update has to carry the name over and a removal has to check for folders
// that use it.
void addImportSourceHandlers(SandboxDispatcher &d)
{
    d.add<Imports::GetImportSourcesRequest, Imports::GetImportSourcesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &source : std::as_const(call.state.dropFolders.importSources))
                out.result.append(publicCopy(*source));
        });
    d.add<Imports::GetImportSourceRequest, Imports::GetImportSourceResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = publicCopy(*sourceById(call.state.dropFolders, in.SourceID));
        });
    d.add<Imports::CreateImportSourceRequest, Imports::CreateImportSourceResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxDropFolderData &data = call.state.dropFolders;
            auto source = std::make_shared<QVListImportSource>();
            writeSource(*source, in);
            // The ID is taken only after writeSource has accepted the request, so a refused one
            // uses up no number.
            source->ID = data.nextSourceId++;
            // Copies the time set by writeSource, so a new source shows the same moment for both.
            source->Created = source->Modified;
            data.importSources.insert(source->ID, source);
            out.result = source->ID;
        });
    d.add<Imports::UpdateImportSourceRequest, Imports::UpdateImportSourceResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxDropFolderData &data = call.state.dropFolders;
            // Has to be a reference: the assignment below replaces the pointer held in the store.
            // No source is added or removed in between, which would make the reference invalid.
            auto &stored = sourceById(data, in.SourceID);
            // Written into a copy, so that a refused update changes nothing.
            auto source = std::make_shared<QVListImportSource>(*stored);
            writeSource(*source, in);
            stored = source;
            // The folders' copies of the source's name are brought up to date here; otherwise they
            // would go on showing the old one.
            for (const auto &folder : std::as_const(data.folders)) {
                if (folder->SourceID == source->ID)
                    folder->SourceName = source->Name;
            }
            out.result = source->ID;
        });
    d.add<Imports::RemoveImportSourceRequest, Imports::RemoveImportSourceResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDropFolderData &data = call.state.dropFolders;
            // Held by value and not by reference, so the source outlives its removal at the end,
            // where its own ID is the key passed in.
            const auto source = sourceById(data, in.SourceID);
            for (const auto &folder : std::as_const(data.folders)) {
                // One folder using the source is enough to refuse the removal, and the fault names
                // the first one found.
                if (folder->SourceID == source->ID)
                    invalid(QStringLiteral("The import source %1 is used by the drop folder %2.")
                                .arg(source->Name, folder->Name));
            }
            data.importSources.remove(source->ID);
        });
}

// The fields of a folder that both CreateDropFolderForListImport and UpdateDropFolderForListImport
// write, checked against what the account holds.
template <class Request>
void writeFolder(SandboxState &state, QVListImportDropFolder &folder, const Request &in)
{
    // As with writeSource, a check further down can raise a fault when part of the folder is
    // already written, so callers pass a folder that is not in the store.
    SandboxDropFolderData &data = state.dropFolders;
    // Kept as sent: the name is the console user's, blanks and all.
    requiredName(in.Name, QStringLiteral("drop folder"));
    folder.Name = in.Name;
    // Both lookups raise a fault for an unknown ID. The names are copied into the folder, and
    // RenameDropFolderCategory and UpdateImportSource keep these copies in step.
    const auto category = categoryById(data, in.CategoryID);
    const auto source = sourceById(data, in.SourceID);
    folder.CategoryID = category->Id;
    folder.CategoryName = category->Name;
    folder.SourceID = source->ID;
    folder.SourceName = source->Name;
    // The request has no say in these two: a new folder starts enabled, and an update enables its
    // folder again.
    folder.Enabled = true;
    folder.ListType = QVListType::QVLT_RECIPIENT;
    folder.RecipientList.clear();
    for (const auto &target : in.ListIDs) {
        if (!target)
            continue;
        const SandboxList &list = state.listById(target->ListID);
        // One list of another type refuses the whole request, even when the lists before it were
        // accepted.
        if (!list.isRecipientList())
            invalid(QStringLiteral("The list %1 is not a recipient list.").arg(list.list->Name));
        folder.RecipientList.append(std::make_shared<QVListImportDropFolderRecipientList>(*target));
    }
    folder.Deployments.clear();
    for (const auto &target : in.DeploymentIDs) {
        if (!target)
            continue;
        // A deployment counts as known when it is either one of the two set up in the constructor
        // or one held by the sending side.
        if (!data.deploymentCreatives.contains(target->DeploymentID) &&
            !state.sending.deployments.contains(target->DeploymentID))
            notFound(QStringLiteral("deployment"), target->DeploymentID);
        folder.Deployments.append(std::make_shared<QVListImportDropFolderDeployment>(*target));
    }
    // The list returned is not used; the call is made for the lookup alone. Zero or a negative ID
    // stands for no model list and skips it.
    if (in.ListIDToModelAfter > 0)
        state.listById(in.ListIDToModelAfter);
    folder.ListIDToModelAfter = in.ListIDToModelAfter;
    folder.CreateNewList = in.CreateNewList;
    // The template and the category are checked only when a new list is to be made. Without that
    // they are still stored below, just as they were sent.
    if (in.CreateNewList) {
        if (in.NewListNameTemplate.trimmed().isEmpty())
            invalid(QStringLiteral("A new list needs a name template."));
        state.listCategoryById(in.NewListCategoryID);
    }
    folder.NewListNameTemplate = in.NewListNameTemplate;
    folder.NewListCategoryID = in.NewListCategoryID;
    folder.NewListDescription = in.NewListDescription;
    folder.Modified = QDateTime::currentDateTime();
}

// Registers the operations on categories and drop folders. Folders point to their category by ID
// and carry a copy of its name, which shapes both renaming and deleting. What is handed out are
// copies of the records.
void addFolderHandlers(SandboxDispatcher &d)
{
    d.add<Folders::GetDropFolderCategoriesRequest, Folders::GetDropFolderCategoriesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            // Copies go out, so the answer does not hold the state's own categories.
            for (const auto &category : std::as_const(call.state.dropFolders.categories))
                out.result.append(std::make_shared<QVDropFolderCategory>(*category));
        });
    d.add<Folders::CreateDropFolderCategoryRequest, Folders::CreateDropFolderCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxDropFolderData &data = call.state.dropFolders;
            const QString name = requiredName(in.CategoryName, QStringLiteral("drop folder category"));
            // The trimmed name is compared, so " News " clashes with an existing "news".
            checkCategoryName(data, name, 0);
            auto category = std::make_shared<QVDropFolderCategory>();
            category->Id = data.nextCategoryId++;
            category->Name = name;
            data.categories.append(category);
            out.result = category->Id;
        });
    d.add<Folders::RenameDropFolderCategoryRequest, Folders::RenameDropFolderCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDropFolderData &data = call.state.dropFolders;
            const auto category = categoryById(data, in.CategoryID);
            const QString name = requiredName(in.CategoryName, QStringLiteral("drop folder category"));
            // Checked before anything is changed, so a refused rename leaves both the category and
            // its folders as they were.
            checkCategoryName(data, name, category->Id);
            category->Name = name;
            // Each folder holds the category's name as a copy of its own, which has to follow the
            // rename.
            for (const auto &folder : std::as_const(data.folders)) {
                if (folder->CategoryID == category->Id)
                    folder->CategoryName = name;
            }
        });
    d.add<Folders::DeleteDropFolderCategoryRequest, Folders::DeleteDropFolderCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDropFolderData &data = call.state.dropFolders;
            const auto category = categoryById(data, in.CategoryID);
            // Nothing is deleted along with a category: its folders go first.
            for (const auto &folder : std::as_const(data.folders)) {
                if (folder->CategoryID == category->Id)
                    invalid(QStringLiteral("The drop folder category %1 still holds drop folders.")
                                .arg(category->Name));
            }
            // The pointer held above keeps the category alive while its entry is removed, so its
            // ID can still be read for the comparison.
            data.categories.removeIf([&](const auto &c) { return c->Id == category->Id; });
        });
    d.add<Folders::GetDropFoldersForListImportRequest, Folders::GetDropFoldersForListImportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxDropFolderData &data = call.state.dropFolders;
            // Called only for its fault: an unknown category is refused, while a known one without
            // folders gives an empty list.
            categoryById(data, in.CategoryID);
            for (const auto &folder : std::as_const(data.folders)) {
                if (folder->CategoryID == in.CategoryID)
                    out.result.append(std::make_shared<QVListImportDropFolder>(*folder));
            }
        });
    d.add<Folders::CreateDropFolderForListImportRequest, Folders::CreateDropFolderForListImportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxDropFolderData &data = call.state.dropFolders;
            auto folder = std::make_shared<QVListImportDropFolder>();
            writeFolder(call.state, *folder, in);
            // Numbered after writeFolder has passed, so a refused request uses up no ID.
            folder->FolderId = data.nextFolderId++;
            folder->Created = folder->Modified;
            data.folders.insert(folder->FolderId, folder);
            out.result = folder->FolderId;
        });
    d.add<Folders::UpdateDropFolderForListImportRequest, Folders::UpdateDropFolderForListImportResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            auto &stored = folderById(call.state.dropFolders, in.DropFolderID);
            // Working on a copy keeps the stored folder whole if writeFolder raises a fault
            // halfway. The folder's ID and creation time come along with the copy, as writeFolder
            // sets neither.
            auto folder = std::make_shared<QVListImportDropFolder>(*stored);
            writeFolder(call.state, *folder, in);
            stored = folder;
        });
    d.add<Folders::DeleteDropFolderRequest, Folders::DeleteDropFolderResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxDropFolderData &data = call.state.dropFolders;
            // The lookup is there for its fault; removing an unknown ID from the container would
            // otherwise pass without a word.
            folderById(data, in.DropFolderID);
            data.folders.remove(in.DropFolderID);
        });
}

} // namespace

void addDropFolderHandlers(SandboxDispatcher &d)
{
    addImportSourceHandlers(d);
    addFolderHandlers(d);
    // The deployments that drop folders feed, by the creative they send; the send-message service's
    // own handler of this operation wins where there is one.
    using Send = QVSendMessageSoap;
    // The other handler wins in either order of registration. If it is there already, this check
    // keeps it; if it comes later, its insertion replaces the one made here.
    if (!d.implements(Send::GetDeploymentRequest::soapType().operation)) {
        d.add<Send::GetDeploymentRequest, Send::GetDeploymentResponse>(
            [](SandboxCall &call, const auto &in, auto &out) {
                const auto &creatives = call.state.dropFolders.deploymentCreatives;
                // Only the deployments set up in the constructor are answered here, IDs 101 and
                // 102; the creative's name also serves as the deployment's name.
                if (!creatives.contains(in.DeploymentID))
                    notFound(QStringLiteral("deployment"), in.DeploymentID);
                auto deployment = std::make_shared<QVDeployment>();
                deployment->ID = in.DeploymentID;
                deployment->CreativeName = creatives.value(in.DeploymentID);
                deployment->Name = deployment->CreativeName;
                out.result = deployment;
            });
    }
}

} // namespace qv::sandbox
