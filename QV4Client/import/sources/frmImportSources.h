#pragma once

#include "import/sources/FieldMapping.h"
#include "import/sources/FieldPickerGrid.h"
#include "import/sources/ImportSourceSettings.h"
#include "server/QVWebServices.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmImportSources;
}
class QTableWidgetItem;

// The server's import sources, listed with the details of the selected one, and the editor of one
// source (name, description, file settings, columns, a sample file's preview). Opened as a picker by
// the drop folder definition; on OK SelectedSource is a source of the reloaded list.
class TfrmImportSources : public QDialog
{
    Q_OBJECT
public:
    // What the field picker is handed for one column: the grid's model as the editor filled it.
    struct FieldPick
    {
        TFieldPickerModel &model;
        QString columnHeader;
        QVWebServices::QVFieldType suggestedType{};
        qint32 currentFieldId = 0;
        QList<QColor> colors; // the editor's skin colours
    };
    // The field picker and the encryption details dialogs are reached through these, filled at start-up
    // (tests put their own in). An empty one leaves the action out. The picker gives the chosen field.
    using FieldPicker = std::function<std::optional<qint32>(QWidget *owner, const FieldPick &pick)>;
    using EncryptionEditor = std::function<bool(QWidget *owner, TPendingEncryption &pending)>;
    static FieldPicker &fieldPicker();
    static EncryptionEditor &encryptionEditor();

    explicit TfrmImportSources(QWidget *owner = nullptr);
    ~TfrmImportSources() override;

    void SetSkin(const QString &skinPath, const QList<QColor> &colors);

    QString Token;
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;
    std::shared_ptr<QVWebServices::QVListImportSoap> ListImport;
    bool ImportMode = false;
    qint32 SelectedSourceID = 0;
    std::shared_ptr<QVWebServices::QVListImportSource> SelectedSource;

    // Working state, readable by tests.
    QVWebServices::ArrayOfQVListImportSource Sources;
    QVWebServices::ArrayOfQVField Fields;
    QHash<qint32, std::shared_ptr<QVWebServices::QVField>> FieldsByID;
    QHash<qint32, int> FieldUsage;
    QVWebServices::ArrayOfQVListImportSourceColumn Columns;
    QList<QStringList> PreviewRows;
    QString FileExt;
    TMatchCache MatchCache;
    TImportSourceVocabulary Vocabulary;
    TFileSettingRows Settings{Vocabulary};
    TPendingEncryption Pending;
    // The sample size limit of the file settings dialog (lowered by tests).
    qint64 sampleSizeLimit = DefaultSampleSizeLimit;

    Ui::TfrmImportSources *form() const { return ui.get(); }

    // The width of the field-mapping cell's "..." button, and of the zone a press must start in.
    static constexpr int FieldButtonWidth = 21;
    static constexpr int FieldButtonZone = 22;
    // Whether the field-mapping cell of the row shows its "..." button: the focused or the pressed row.
    bool showsFieldButton(int row) const;
    bool fieldButtonPressed(int row) const { return m_pressedFieldButton && row == m_pressedRow; }

public slots:
    void btnCreateNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnSelectClick();
    void btnCancelMainClick();
    void btnCancelClick();
    void btnLoadFileClick();
    void btnAutoMapClick();
    void btnSaveClick();
    void chkHeaderRowClick();
    void grdSourcesSelectCell();
    void PickField(int column);
    void grdSourcesTitleClick(int column);
    void grdColumnsTitleClick(int column);
    void btnImportClick();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadFromServer();
    void reloadSources();
    void fillSourcesGrid();
    void selectSourceById(qint32 id);
    std::shared_ptr<QVWebServices::QVListImportSource> currentSource() const;
    void ClearEditor();
    void LoadSource(const QVWebServices::QVListImportSource &source);
    void rebuildFileInfo();
    void fileInfoEdited(int row, const QString &value);
    void rebuildColumns();
    void columnItemChanged(QTableWidgetItem *item);
    void ShowPreview(QList<QStringList> rows);
    void fillPreview();
    QString fieldText(qint32 fieldId) const;
    void openEditor(bool showSave);

    std::unique_ptr<Ui::TfrmImportSources> ui;
    int m_sourcesSortColumn = -1;
    bool m_sourcesDescending = false;
    // The columns grid's pressed cell (-1 none) and whether the press hit the field button.
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    bool m_pressedFieldButton = false;
    int m_columnsSortColumn = -1;
    bool m_columnsDescending = false;
    bool m_loaded = false;
    bool m_rebuilding = false;
    QList<QColor> m_colors;
    QString m_skinPath;
};

// The import source editor as a picker over the session's services, with selectedSourceId chosen first:
// the chosen source, or null when the user cancelled.
std::shared_ptr<QVWebServices::QVListImportSource> pickImportSource(QWidget *owner, qint32 selectedSourceId);
