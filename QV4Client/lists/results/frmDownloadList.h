#pragma once

#include "lists/results/DownloadOptimizer.h"
#include "server/QVWebServices.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QTimer;
class TXPButton;

namespace Ui {
class TfrmDownloadList;
}

// Writes the whole result set of the last query into a CSV file the user chooses, page by page on two
// connections, with progress, elapsed and remaining time, and cancel.
class TfrmDownloadList : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDownloadList(QWidget *owner = nullptr);
    ~TfrmDownloadList() override;

    QVWebServices::ArrayOfQVQField Fields;
    qint32 KeyFieldID = 0;
    qint32 RecordCount = 0;
    int QueryKind = 0;
    QString Token;
    QString BasePath;
    std::shared_ptr<QVWebServices::QVListManagerSoap> ListManager;

    QVWebServices::ArrayOfInt ColumnIDs;
    int KeyIndex = 0;
    std::unique_ptr<TDownloadOptimizer> Optimizer;

    // Asks for the file to write; empty when the user cancels. Tests put their own in its place.
    static std::function<QString(QWidget *)> &saveFileChooser();

    QListWidget *Columns() const;
    QCheckBox *chkIncludeID() const;
    QLabel *lbStatus() const;
    QLabel *lbElapsed() const;
    QLabel *lbRemaining() const;
    QProgressBar *ProgressBar() const;
    TXPButton *btnDownload() const;
    QTimer *Timer() const { return m_timer; }
    bool downloading() const { return m_downloading; }

    void setVisible(bool visible) override;
    void FormShow();

public Q_SLOTS:
    void ColumnsClickCheck();
    void btnCheckAllClick();
    void btnUncheckAllClick();
    void btnDownloadClick();
    void btnCancelClick();
    void TimerTimer();
    void DownloadComplete();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmDownloadList> ui;
    QTimer *m_timer;
    QString m_fileName;
    bool m_downloading = false;
};
