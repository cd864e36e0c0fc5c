#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QWebEngineView;
class TfrmHTMLEdit;

// Browsing the client's KPL locations and importing the page last shown into the content editor.
class TfrmImportFromKPLList : public QDialog
{
    Q_OBJECT
public:
    TfrmImportFromKPLList(TfrmHTMLEdit *editor, QWidget *owner = nullptr);

    QWebEngineView *Web = nullptr;
    QComboBox *cbLocation = nullptr;
    QLabel *lblLocation = nullptr;
    QLabel *lblmsg = nullptr;
    QPushButton *XPButton2 = nullptr; // Import
    QPushButton *XPButton1 = nullptr; // Cancel
    QPushButton *btnBack = nullptr;
    QPushButton *btnFwd = nullptr;

    const QStringList &locationURLs() const { return LocationURLs; }
    QString pageURL() const { return PageURL; }
    int navigationCount() const { return NavigationCount; }
    // The page the import writes and the editor reloads from.
    static QString previewFileName();

    void setVisible(bool visible) override;

public Q_SLOTS:
    void cbLocationSelect();
    void WebNavigateComplete2(bool ok);
    void btnBackClick();
    void btnFwdClick();
    void XPButton1Click();
    void XPButton2Click();
    // Downloads PageURL into the editor; false (the editor unchanged) when nothing arrived.
    bool ImportTemplate();

private:
    void FormShow();

    TfrmHTMLEdit *m_editor;
    QStringList LocationURLs;
    QString PageURL;
    int NavigationCount = 0;
};
