#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmHTMLEdit;
}

class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QWebEngineView;
class MessagePreviewPage;
class TCodeEdit;
class TFindReplaceDialog;
class TfrmOpenURL;
class TProfDHTMLEdit2;

// The HTML editor of the content editor window: the same content in a preview, a code view and a
// design view, chosen with three tab labels; ContentLines carries the content between the views and
// to and from the callers.
class TfrmHTMLEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmHTMLEdit(QWidget *parent = nullptr);
    ~TfrmHTMLEdit() override;

    // Views by number, as callers set CurrentView.
    static constexpr quint8 ViewPreview = 0;
    static constexpr quint8 ViewCode = 1;
    static constexpr quint8 ViewDesign = 2;
    // FileEncoding values.
    static constexpr quint8 EncodingUtf8 = 0;
    static constexpr quint8 EncodingUtf16LE = 1;
    static constexpr quint8 EncodingUtf16BE = 2;
    static constexpr quint8 EncodingAnsi = 3;

    // ---- Fields callers read and write directly ----
    bool FocusCodeOnShow = false;
    bool DesignOnShow = false;
    bool LoadedFromURL = false;
    QString SourceURL; // as typed, without "http://"
    QString SourceFileName;
    quint8 CurrentView = ViewPreview;
    quint8 PreviousView = ViewPreview;
    QStringList ContentLines; // one entry per line; see contentText()
    quint8 FileEncoding = EncodingUtf8;
    bool TextOnly = false;
    bool LoadedFromFile = false;
    QString SourceFolder; // with its trailing separator
    bool ViewSwitchBusy = false;
    QString ClipboardText;

    // ---- Controls callers use ----
    QWebEngineView *wbPreview = nullptr;
    TCodeEdit *memoCode = nullptr;
    TProfDHTMLEdit2 *edDesign = nullptr;
    QLabel *lblPreview = nullptr;
    QLabel *lblCode = nullptr;
    QLabel *lblDesign = nullptr;
    QFrame *pnlPreview = nullptr;
    QFrame *pnlCode = nullptr;
    QFrame *pnlDesign = nullptr;
    QToolButton *btnImportKPL = nullptr;
    QMenu *puInsert = nullptr;

    // The text of ContentLines (lines joined with "\n") and its replacement.
    QString contentText() const;
    void setContentText(const QString &text);
    // The concrete form of "{imagepath}": the client's content address, "images/", the creative's ID
    // and "/".
    static QString imageBase();
    // The last page loaded into the preview, as text (for tests and the print path).
    QString previewHtml() const { return m_previewHtml; }

    // A font family as a page names it: without the " [foundry]" the font database may add.
    static QString fontFamilyName(const QString &name);
    // The font box's entries: family names of at most 32 characters, each once, sorted.
    static QStringList fontFaceNames(const QStringList &families);

    // The main and the formatting bar (the formatting bar shows in the design view only).
    QWidget *ToolBar1() const;
    QWidget *ToolBar3() const;
    QToolButton *button(const QString &objectName) const;

public Q_SLOTS:
    void SetView(int view);
    void lblPreviewClick();
    void lblCodeClick();
    void lblDesignClick();
    void StoreViewContent();
    void UpdateViewTabs();

    void btnLoadClick();
    void btnURLloadClick();
    void btnImportKPLClick();
    void ToolButton2Click(); // save
    void btnprintClick();
    void btnSearchClick();
    void btnInsertClick();
    void btnCopyClick();
    void btnPasteClick();
    void btnUndoClick();
    void btnRedoClick();
    void SearchCode();
    void ReplaceCode();

    void cbFontsChange();
    void ComboBox1Change();
    void ToolButton12Click();
    void ToolButton13Click();
    void ToolButton14Click();
    void ToolButton11Click();
    void ToolButton15Click();
    void ToolButton16Click();
    void ToolButton17Click();
    void ToolButton18Click();
    void ToolButton19Click();
    void ToolButton20Click();
    void ToolButton21Click();
    void ToolButton22Click();
    void ToolButton29Click();
    void ToolButton28Click();
    void memoCodeKeyUp();

public:
    // Loading a file or page's bytes into the editor: encoding detection, the UTF-8 recheck, the
    // wizard's image rewrite, the code view and the current view. The file and address paths both end
    // here.
    void loadContentBytes(const QByteArray &bytes);
    // Shows text in the preview in FileEncoding, as a message: set content that runs no script of its
    // own and has no file origin.
    void showInPreview(const QString &text);
    // Writes ContentLines to fileName in FileEncoding; false (with a message) when the file cannot be
    // written. A code page that cannot hold the text writes UTF-8 and says so.
    bool saveContentToFile(const QString &fileName);
    // Waits (events processed) until the design control can take a document; false after the time-out.
    bool waitForDesign(int timeoutMs = 30000);
    // Puts text into the code view at the caret, replacing the selection, caret before the text.
    void insertIntoCode(const QString &text);
    // Puts a token into the design view at the selection when it shows, else into the code view.
    void insertText(const QString &text);
    // The find and replace dialogs of the code view (made on first use).
    TFindReplaceDialog *FindDialog1();
    TFindReplaceDialog *ReplaceDialog1();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void buildInsertMenu();
    void loadPreview(const QString &html, int codePage, bool ownPage);
    void applyToolbarForView();
    void updateFormattingState();
    QString designSource();

    std::unique_ptr<Ui::TfrmHTMLEdit> ui;
    QPointer<TFindReplaceDialog> m_findDialog;
    QPointer<TFindReplaceDialog> m_replaceDialog;
    QPointer<TFindReplaceDialog> m_searchSource; // the dialog whose Find runs SearchCode
    QString m_previewHtml;
    MessagePreviewPage *m_previewPage = nullptr;
};

// The one content editor while it is open (set by TfrmEditor's creation, cleared by its end).
extern QPointer<TfrmHTMLEdit> frmHTMLEdit;
