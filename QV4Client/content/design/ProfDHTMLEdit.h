#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HtmlEditorBridge;
class QWebChannel;
class QWebEngineView;
class HtmlEditPage;

// Colours as the forms store them: 0x00BBGGRR, or a system colour by the index in the low byte when
// the top bit is set.
using TColor = quint32;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

enum class THTMLAlign
{
    haDefault,
    haLeft,
    haRight,
    haCenter
};

enum class THTMLVAlign
{
    haVDefault,
    haTop,
    haMiddle,
    haBottom,
    haBaseline
};

struct TProfDHTMLEditTableAttrs
{
    THTMLAlign Align = THTMLAlign::haDefault;
    QString Background;
    TColor BgColor = clNone;
    TColor BorderColor = clNone;
    quint8 BorderSize = 1;
    quint8 CellPadding = 1;
    quint8 CellSpacing = 1;
    quint16 Width = 75;
    bool WidthInPercent = true;
};

struct TProfDHTMLEditTableCellAttrs
{
    THTMLAlign Align = THTMLAlign::haDefault;
    THTMLVAlign VAlign = THTMLVAlign::haVDefault;
    QString Background;
    TColor BgColor = clNone;
    TColor BorderColor = clNone;
    bool NoWrap = false;
    quint16 Width = 0;
    bool WidthInPercent = false;
    quint16 Height = 0;
    bool HeightInPercent = false;
    QString ObjectClass;
};

// "#RRGGBB" of a colour; a system colour is resolved to what it is on this machine now.
QString tableColorText(TColor color);

// The complete text of a new table, as InsertTable writes it.
QString buildTableHtml(int rows, int columns, const QString &caption, const TProfDHTMLEditTableAttrs &table,
                       const TProfDHTMLEditTableCellAttrs &cell);

// Why a read of the document gave no text. Callers keep what they had.
enum class HtmlReadStatus
{
    Ok,
    Busy,  // a document operation runs
    Stale, // the last document operation timed out: the view does not hold the current content
    Failed // the engine could not be read
};
QString htmlReadStatusText(HtmlReadStatus status);

// The abstract design control: state of a document operation, the wait with its time-out, the redraw
// lock, table insertion and the events. The engine's side is TProfDHTMLEdit2.
class TCustomProfDHTMLEdit : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject *sender)>;
    using TKeyEvent = std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)>;
    using TKeyPressEvent = std::function<void(QObject *sender, QChar &key)>;
    using TMouseEvent = std::function<void(QObject *sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent = std::function<void(QObject *sender, Qt::KeyboardModifiers shift, int x, int y)>;
    using TContextPopupEvent = std::function<void(QObject *sender, QPoint pos, bool &handled)>;
    using Operation = std::function<bool()>;

    explicit TCustomProfDHTMLEdit(QWidget *parent = nullptr);
    ~TCustomProfDHTMLEdit() override;

    double Timeout() const { return m_timeout; }
    void setTimeout(double seconds);
    bool UseBrOnCarriageReturn() const { return m_useBrOnCarriageReturn; }
    void setUseBrOnCarriageReturn(bool on);
    TProfDHTMLEditTableAttrs &TableAttrs() { return m_tableAttrs; }
    TProfDHTMLEditTableCellAttrs &TableCellAttrs() { return m_tableCellAttrs; }
    quint16 SourceCodeOptions() const { return m_sourceCodeOptions; }
    void setSourceCodeOptions(quint16 options) { m_sourceCodeOptions = options; }
    QString About() const { return GetAbout(); }

    quint8 BusyState() const { return m_busyState; }
    bool IsBusy() const { return m_busyState != 0; }
    bool IsReady() const { return !IsBusy(); }
    bool IsDocumentCreated() const { return m_busyState != 1; }
    int LastKey() const { return m_lastKey; }

    int BeginUpdate();
    int EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // Runs one document operation and processes events until the document is complete again. A
    // time-out stops the operation and returns false.
    bool WaitWhileBusy(quint8 state, const Operation &operation);

    // Table insertion: the text from TableAttrs and TableCellAttrs goes through InsertHTML.
    bool InsertTable(int rows, int columns, const QString &caption);
    bool CanInsertTable() { return CanEdit(); }

    virtual bool CanEdit() = 0;
    virtual bool InsertHTML(const QString &html) = 0;
    virtual QString GetAbout() const = 0;
    virtual bool LoadFromFile(const QString &fileName) = 0;

    // Events: raised only when assigned; a failure inside a handler is swallowed.
    TNotifyEvent OnChange, OnDisplayChanged, OnCreate, OnNewDocument, OnSetBaseURL, OnSetBrowseMode,
        OnSetSource, OnLoadURL, OnLoadURLError, OnOpenDialog, OnOpenDialogCancel, OnLoadFromFile, OnTimeout,
        OnStop, OnBeforePaste, OnPaste, OnClick, OnDblClick, OnEnter, OnExit, OnMouseEnter, OnMouseLeave;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TContextPopupEvent OnContextPopup;

protected:
    void raise(const TNotifyEvent &event);
    virtual void HandleTimeout() = 0;
    void setBusyState(quint8 state) { m_busyState = state; }
    virtual void updatePainting(bool on);

    quint8 m_busyState = 1;
    int m_lastKey = 0;
    bool m_useBrOnCarriageReturn = false;

private:
    double m_timeout = 30.0;
    int m_updateCount = 0;
    quint16 m_sourceCodeOptions = 0x3FFF;
    TProfDHTMLEditTableAttrs m_tableAttrs;
    TProfDHTMLEditTableCellAttrs m_tableCellAttrs;
};

// The design control on the web engine: a view whose document is in design mode, loaded through the
// editor's own scheme, edited and read by the functions of the page script in its own world.
class TProfDHTMLEdit2 : public TCustomProfDHTMLEdit
{
    Q_OBJECT

public:
    using Serializer = std::function<QString(const QString &html)>;

    explicit TProfDHTMLEdit2(QWidget *parent = nullptr);
    ~TProfDHTMLEdit2() override;

    // The seam where our serializer takes the page's markup as the engine holds it; identity by default.
    void setSerialize(Serializer serialize);

    QWebEngineView *view() const { return m_view; }

    // Properties.
    bool UseDivOnCarriageReturn() const { return m_useDivOnCarriageReturn; }
    void setUseDivOnCarriageReturn(bool on);
    bool SourceCodePreservation() const { return m_sourceCodePreservation; }
    void setSourceCodePreservation(bool on) { m_sourceCodePreservation = on; }
    bool BrowseMode();
    void setBrowseMode(bool on);
    bool ShowDetails() const { return m_showDetails; }
    void setShowDetails(bool on) { m_showDetails = on; }
    bool ShowBorders() const { return m_showBorders; }
    void setShowBorders(bool on);
    bool ScrollBars() const { return m_scrollBars; }
    void setScrollBars(bool on);
    bool Flat() const { return m_flat; }
    void setFlat(bool on) { m_flat = on; }
    bool Stale() const { return m_stale; }

    // Document operations.
    void SetSource(const QString &text);
    bool GetSource(QString &text, HtmlReadStatus *status = nullptr);
    bool GetDocumentHTML(QString &text, HtmlReadStatus *status = nullptr);
    bool GetSelectionHTML(QString &text, HtmlReadStatus *status = nullptr);
    bool GetSelectedElementHTML(QString &text, HtmlReadStatus *status = nullptr);
    void SetSelectedElementHTML(const QString &html);
    bool InsertHTML(const QString &html) override;
    bool CanEdit() override;
    bool NewDocument();
    bool LoadFromFile(const QString &fileName) override;
    void SaveDocumentToFile(const QString &fileName);
    void OpenDialog(const QString &initialFolder, QString &fileName);
    void SaveDialog(const QString &initialFolder, QString &fileName);
    QString GetDocumentFileName() const { return m_fileName; }
    QString GetDocumentTitle();
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }
    bool GetBaseURL(QString &address, HtmlReadStatus *status = nullptr);
    void SetBaseURL(const QString &address);
    bool RefreshDesignMode();
    QString GetAbout() const override;
    bool Focused() const;
    bool ShowContextMenu(int x, int y);

    // Editing commands.
    bool Undo();
    bool Redo();
    bool SelectAll();
    bool Copy();
    bool Paste();
    bool Indent();
    bool Outdent();
    bool InsertLink();
    bool GetBlockFormat(QString &text);
    bool GetBlockFormatNames(QStringList &names);
    bool IsNormalBlockFormat();
    bool ToggleBold(bool useEditCommand = true);
    bool ToggleItalic(bool useEditCommand = true);
    bool ToggleUnderline(bool useEditCommand = true);
    bool IsBold();
    bool IsItalic();
    bool IsUnderline();
    void SetAlignment(int alignment);
    void SetForeColor(TColor color);
    void SetBackColor(TColor color);
    void SetFontName(const QString &name);
    void SetFontSize(quint8 size);
    bool InsertImage();
    bool ShowFindDialog();
    bool PrintDocument();
    bool ToggleBullets() { return ToggleList(false); }
    bool ToggleNumbering() { return ToggleList(true); }
    bool ToggleList(bool ordered);
    bool IsUnorderedList();
    bool IsOrderedList();
    bool IsAllSelected();

    // Selection in character positions of the body's text.
    int GetSelStart();
    void SetSelStart(int pos);
    int GetSelLength();
    void SetSelLength(int count);
    void ReplaceSelectionText(const QString &text);
    QString GetPlainText();

    // Tables.
    bool IsInTable() { return tableCall("isInTable"); }
    bool InsertRow() { return tableCall("insertRow"); }
    bool CanInsertRow() { return tableCall("canInsertRow"); }
    bool DeleteRow() { return tableCall("deleteRow"); }
    bool CanDeleteRow() { return tableCall("canInsertRow"); }
    bool InsertColumn() { return tableCall("insertColumn"); }
    bool CanInsertColumn() { return tableCall("canInsertColumn"); }
    bool DeleteColumn() { return tableCall("deleteColumn"); }
    bool CanDeleteColumn() { return tableCall("canInsertColumn"); }
    bool InsertCell() { return tableCall("insertCell"); }
    bool CanInsertCell() { return tableCall("canInsertCell"); }
    bool DeleteCells() { return tableCall("deleteCells"); }
    bool CanDeleteCells() { return tableCall("canDeleteCells"); }
    bool SplitCell() { return tableCall("splitCell"); }
    bool CanSplitCell() { return tableCall("canSplitCell"); }
    bool MergeCells() { return tableCall("mergeCells"); }
    bool CanMergeCells() { return tableCall("canMergeCells"); }

    // One call of the page script in its own world, waited for; nothing when the call failed.
    std::optional<QVariant> callPage(const QString &expression);
    static QString jsLiteral(const QString &text);

protected:
    void HandleTimeout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updatePainting(bool on) override;

private:
    friend class HtmlEditPage;

    bool TryGetDocument() const { return IsReady() && m_view; }
    bool LoadSourceIntoDocument(const QString &text);
    void HandleDocumentComplete(bool ok);
    void finishCompletion(quint8 state);
    void watchInput(QObject *child);
    bool pageBool(const QString &expression);
    bool tableCall(const char *name);
    bool acceptNavigation(const QUrl &url, int type, bool mainFrame);
    bool readStatusFail(HtmlReadStatus *status, HtmlReadStatus value);
    bool forwardKey(QObject *target, QEvent *event);

    QWebEngineView *m_view = nullptr;
    HtmlEditPage *m_page = nullptr;
    HtmlEditorBridge *m_bridge = nullptr;
    QWebChannel *m_channel = nullptr;
    Serializer m_serialize;
    QUrl m_documentUrl;
    QUrl m_expectedUrl;
    QString m_fileName;
    QStringList m_blockFormatCache;
    bool m_useDivOnCarriageReturn = false;
    bool m_sourceCodePreservation = false;
    bool m_storedBrowseMode = false;
    bool m_showDetails = false;
    bool m_showBorders = false;
    bool m_scrollBars = true;
    bool m_flat = false;
    bool m_dirty = false;
    bool m_stale = false;
    bool m_inChange = false;
    int m_handledChanges = 0;
    bool m_replayingKey = false;
    std::shared_ptr<bool> m_alive;
};
