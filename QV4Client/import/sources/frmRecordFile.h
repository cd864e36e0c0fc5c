#pragma once

#include "import/readers/SampleFiles.h"

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmRecordFile;
}
class QFileDialog;

// The ruler of a fixed-width sample: its first lines in a font whose characters are all 7 pixels wide,
// with a marker at every column break. A left click on a character cell sets a break there (or takes
// away the one there), a right click takes it away.
class TBreakRuler : public QLabel
{
    Q_OBJECT
public:
    static constexpr int CharWidth = 7;
    explicit TBreakRuler(QWidget *parent = nullptr);
    void setBreaks(const QList<qint32> &breaks);
    const QList<qint32> &breaks() const { return m_breaks; }
    void setMarkersVisible(bool visible);
    // The break a click at this x sets: the character cell boundary nearest to it.
    static qint32 breakAt(int x);

signals:
    void breaksChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<qint32> m_breaks;
    bool m_markers = false;
};

// The password of an encrypted ZIP entry, typed masked (with a toggle to show it while typing); the edit
// is emptied when the prompt closes. Nothing when the user cancels.
std::optional<QString> askZipPassword(QWidget *parent);

class TfrmRecordFile : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRecordFile(QWidget *owner = nullptr);
    ~TfrmRecordFile() override;

    void SetColors(const QList<QColor> &colors);
    // Shows the file dialog and analyses the chosen file; false when the user cancelled. Errors are
    // thrown to the caller with nothing of the attempt kept.
    bool OpenFile();
    // Analyses the named file as OpenFile does once a file is chosen.
    void openFileNamed(const QString &fileName);
    std::unique_ptr<TReaderChain> OpenReader() const;

    char16_t GetDelimiter() const;
    char16_t GetQualifier() const;
    bool HasHeaders() const;

    // Public fields read by the import source editor.
    QString FileName;
    QString InnerFileName;
    QString ZipPassword;
    quint8 FileFormat = slDelimited;
    TTextEncoding Encoding = teAnsi;
    quint8 Compression = scNone;
    QList<qint32> Breaks;
    QStringList SampleLines;
    QByteArray SampleText;
    QList<QStringList> PreviewRows;
    qint32 FirstLineLength = 0;
    QColor HeaderFontColor;

    Ui::TfrmRecordFile *form() const { return ui.get(); }
    // The sample size limit of this dialog's reads (the streams' default unless a test lowers it).
    qint64 sampleSizeLimit = DefaultSampleSizeLimit;

public slots:
    void btnOpenClick();
    void btnDoneClick();
    void btnCancelClick();
    void chkCSVClick();
    void chkFixedClick();
    void chkHeadersClick();
    void RefreshPreview();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void SetFormat(quint8 layout);
    void sizeGrid();
    void fillGrid();
    std::unique_ptr<Ui::TfrmRecordFile> ui;
    bool m_encrypted = false;
    qint64 m_fileSize = 0;
};
