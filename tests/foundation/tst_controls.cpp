/*
 * Exercises the skinned button, the date and time picker and the drop refuser as real widgets,
 * driven by synthetic events and checked through state, signals and grabbed pixels. Button tests
 * compare colours, because the fixture paints each skin picture in colours that reveal which file
 * and which part of it was drawn. The skin folder and the window skin colours are global state, so
 * a test sets them before it builds its widgets and puts them back afterwards. Picker tests attach
 * signal spies after the starting value is set, so that counts begin at zero. The drop test first
 * proves that a drag is accepted, then that it is refused once the drop refuser exists.
 */
#include "foundation/DnD.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TXPButton::Face)

namespace {

// Neither edge colour is used by a face, so one pixel tells an edge from the middle band.
const QColor leftEdge(200, 0, 0);
const QColor rightEdge(0, 0, 200);

// Gives the four faces four different colours, so sampling one middle pixel identifies the picture
// that was drawn. A value outside the enum falls through to an invalid QColor.
QColor faceColour(TXPButton::Face face)
{
    switch (face) {
    case TXPButton::Face::Normal:
        return QColor(0, 160, 0);
    case TXPButton::Face::MouseOver:
        return QColor(0, 200, 200);
    case TXPButton::Face::Pressed:
        return QColor(120, 60, 0);
    case TXPButton::Face::Disabled:
        return QColor(128, 128, 0);
    }
    return {};
}

// A skin folder of four button faces, 30 x 22: 8 columns of the left edge colour, a middle band in
// the face's own colour, 8 columns of the right edge colour. The files carry the skin's names but
// hold PNG data.
class SkinFixture
{
public:
    // Writes all four pictures before it sets the global skin folder, so the folder is complete
    // from the moment the skin code can see it.
    SkinFixture()
    {
        const QList<QPair<QString, TXPButton::Face>> files = {
            {QStringLiteral("button.gif"), TXPButton::Face::Normal},
            {QStringLiteral("buttonover.gif"), TXPButton::Face::MouseOver},
            {QStringLiteral("buttondown.gif"), TXPButton::Face::Pressed},
            {QStringLiteral("buttondisabled.gif"), TXPButton::Face::Disabled}};
        for (const auto &[name, face] : files) {
            QImage image(30, 22, QImage::Format_RGB32);
            for (int x = 0; x < 30; ++x) {
                // Columns 0 to 7 are the left edge, 8 to 21 the face colour and 22 to 29 the right
                // edge, which leaves a 14-column middle band.
                const QColor c = x < 8 ? leftEdge : x >= 22 ? rightEdge : faceColour(face);
                for (int y = 0; y < 22; ++y)
                    image.setPixelColor(x, y, c);
            }
            // The format must be named: going by the .gif suffix, QImage would look for a GIF
            // writer, which Qt does not supply.
            image.save(QDir(dir.path()).filePath(name), "PNG");
        }
        setSkinFolder(dir.path());
    }
    // Resets the global folder so that later tests do not inherit it. The destructor body runs
    // before the members are destroyed, so the directory still exists at this point.
    ~SkinFixture() { setSkinFolder(QString()); }
    QTemporaryDir dir;
};

// Renders the widget off screen, so it need not be shown. The image is in device pixels, which
// match widget coordinates at a device pixel ratio of 1.
QColor pixel(QWidget &widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

// Delivers the event synchronously, without moving the real pointer. The handler has finished when
// this returns, so the event can live on the stack and the caller can check the button at once.
void sendEnter(QWidget &w)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&w, &enter);
}

void sendLeave(QWidget &w)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &leave);
}

// A widget that takes drops, as the browser's own widgets do.
class DropSink : public QWidget
{
public:
    explicit DropSink(QWidget *parent = nullptr) : QWidget(parent) { setAcceptDrops(true); }
    // Counts the enter, move and drop events that reach the handlers. Zero after a drag means the
    // event was stopped before this widget could handle it.
    int seen = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        ++seen;
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        ++seen;
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        ++seen;
        event->acceptProposedAction();
    }
};

// A file dragged from the file manager.
struct FileDrag
{
    // The file need not exist: the drag carries its URL and nothing here opens it.
    FileDrag() { mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/offer.html"))}); }
    // The events keep a pointer to this data and do not own it, so it has to outlive them.
    QMimeData mime;

    // Sends a drag enter straight to the event system, with no real drag going on. The event
    // starts out ignored, so true means that some handler accepted it.
    bool enterAccepted(QWidget *target)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }
    bool dropAccepted(QWidget *target)
    {
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
        // Both conditions are needed, since a handler can accept the event and still turn the drop
        // down by setting the action to IgnoreAction.
        return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
    }
};

} // namespace

class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // TXPButton
    void buttonFaceFollowsMouseAndState();
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the test once
    // for each row it adds.
    void buttonStretchesOnlyTheMiddle_data();
    void buttonStretchesOnlyTheMiddle();
    void buttonReleaseOutsideIsNoClick();
    void buttonHeightIsThePictures();
    void buttonDisabledCaptionEmbossed();
    void buttonCaptionTakesTheSkinFontColour();
    void buttonWithoutSkinLooksPlain();

    // TProfDateTimePicker
    void pickerTimeAndDateHalves_data();
    void pickerTimeAndDateHalves();
    void pickerSameTimeChangesNothing();
    void pickerZeroAndEmptyDate_data();
    void pickerZeroAndEmptyDate();
    void pickerEarliestDate();
    void pickerFieldEditKeepsOtherHalf();
    void pickerHiddenTextStillTakesDates();
    void pickerCloseUpKey();
    void pickerSpinner();
    void pickerTextColour();
    void pickerFlatFrame();
    void pickerFormat_data();
    void pickerFormat();

    // TDnD
    void dropTargetRefusesDrops();
};

void TestControls::buttonFaceFollowsMouseAndState()
{
    // Declared before the button, so the pictures are in place when the button is built and the
    // button is destroyed before the folder goes.
    SkinFixture skin;
    TXPButton button(QStringLiteral("OK"));
    button.resize(80, 22);
    QVERIFY(button.HasSkin());
    // Column 40 lies in the stretched band of the 80-pixel button, and row 20 of 22 is near the
    // bottom, away from the middle rows where caption glyphs would change the colour.
    auto middle = [&] { return pixel(button, 40, 20); };

    QCOMPARE(button.CurrentFace(), TXPButton::Face::Normal);
    QCOMPARE(middle(), faceColour(TXPButton::Face::Normal));

    sendEnter(button);
    QVERIFY(button.MouseOver());
    QCOMPARE(button.CurrentFace(), TXPButton::Face::MouseOver);
    QCOMPARE(middle(), faceColour(TXPButton::Face::MouseOver));

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(button.Pressed());
    QCOMPARE(middle(), faceColour(TXPButton::Face::Pressed));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(!button.Pressed());
    // The release came inside the button and no leave was sent, so the face goes back to MouseOver
    // and not to Normal.
    QCOMPARE(middle(), faceColour(TXPButton::Face::MouseOver));

    // Disabled wins over whatever the mouse does.
    button.setEnabled(false);
    QCOMPARE(middle(), faceColour(TXPButton::Face::Disabled));
    sendLeave(button);
    sendEnter(button);
    QCOMPARE(button.CurrentFace(), TXPButton::Face::Disabled);
    QCOMPARE(middle(), faceColour(TXPButton::Face::Disabled));

    button.setEnabled(true);
    // The last mouse event sent was an enter, so a leave has to follow before the Normal face can
    // be expected.
    sendLeave(button);
    QCOMPARE(middle(), faceColour(TXPButton::Face::Normal));
}

void TestControls::buttonStretchesOnlyTheMiddle_data()
{
    // The picture is 30 wide with edges of 8. Width 150 leaves 134 middle columns, 20 squeezes the
    // middle to 4, and 16 leaves none, so the two edges meet.
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 150;
    QTest::newRow("narrower than the picture") << 20;
    QTest::newRow("just the two edges") << 16;
}

void TestControls::buttonStretchesOnlyTheMiddle()
{
    QFETCH(int, width);
    SkinFixture skin;
    // No caption is set, so no glyphs can disturb the row of pixels compared below.
    TXPButton button;
    button.resize(width, 22);
    const QImage image = button.grab().toImage();
    QCOMPARE(image.width(), width);
    for (int x = 0; x < width; ++x) {
        // At width 20, columns 0 to 7 are left edge, 8 to 11 face colour and 12 to 19 right edge:
        // the edges keep their 8 columns at every width tested.
        const QColor expected = x < 8            ? leftEdge
                                : x >= width - 8 ? rightEdge
                                                 : faceColour(TXPButton::Face::Normal);
        QCOMPARE(image.pixelColor(x, 1), expected);
    }
}

void TestControls::buttonReleaseOutsideIsNoClick()
{
    SkinFixture skin;
    TXPButton button(QStringLiteral("Delete"));
    button.resize(80, 22);
    QSignalSpy clicks(&button, &QPushButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // The point lies outside the 80 x 22 button, but the event still goes to it, as it does for a
    // widget that holds the mouse after a press.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 100));
    QCOMPARE(clicks.size(), 0);
    QVERIFY(!button.Pressed());
    QCOMPARE(button.CurrentFace(), TXPButton::Face::Normal);

    // A full click inside still counts once, so the abandoned press left nothing behind that
    // blocks or doubles the next one.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.size(), 1);
    // Like the label it stands for, it never takes the focus nor answers Enter as a default button.
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QVERIFY(!button.autoDefault());
}

void TestControls::buttonHeightIsThePictures()
{
    SkinFixture skin;
    TXPButton button;
    // Asks for a height of 40; the button keeps the picture's 22, so a layout or caller cannot
    // stretch it vertically.
    button.setGeometry(10, 10, 90, 40);
    QCOMPARE(button.height(), 22);
    QCOMPARE(button.sizeHint().height(), 22);
}

void TestControls::buttonDisabledCaptionEmbossed()
{
    SkinFixture skin;
    TXPButton button(QStringLiteral("MMMM"));
    button.resize(120, 22);
    QFont font = button.font();
    font.setPixelSize(14);
    font.setBold(true);
    button.setFont(font);
    const QColor light = button.palette().color(QPalette::Light);
    // Counts pixels between the edges that match the colour exactly. Antialiased glyph borders are
    // blends and do not count, which is why the caption is large, bold and made of wide letters.
    auto countOf = [&](const QColor &colour) {
        const QImage image = button.grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 8; x < image.width() - 8; ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    // The light colour must be absent while the button is enabled; otherwise finding it afterwards
    // would not prove that the disabled caption drew it.
    QCOMPARE(countOf(light), 0);
    button.setEnabled(false);
    QVERIFY(countOf(light) > 0);
}

void TestControls::buttonCaptionTakesTheSkinFontColour()
{
    SkinFixture skin;
    const QColor fontColour(200, 30, 140);
    setWindowSkinColors(WindowSkinColors{QColor(240, 242, 244), fontColour});
    QWidget window;
    applyWindowSkin(&window);
    // Cleared before the button exists, so the caption colour can come only from what was applied
    // to the window. Clearing it this early also keeps the global setting from reaching other
    // tests if a later check fails and returns.
    setWindowSkinColors(std::nullopt);
    auto *button = new TXPButton(QStringLiteral("MMMM"), &window);
    button->resize(120, 22);
    QFont font = button->font();
    font.setPixelSize(14);
    font.setBold(true);
    button->setFont(font);
    const QImage image = button->grab().toImage();
    int inFontColour = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 8; x < image.width() - 8; ++x)
            inFontColour += image.pixelColor(x, y) == fontColour;
    // Asks for more than ten exact matches, so a stray pixel is not taken for a caption drawn in
    // the font colour.
    QVERIFY(inFontColour > 10);
}

void TestControls::buttonWithoutSkinLooksPlain()
{
    QTemporaryDir empty;
    // The folder exists but holds no pictures, so it is the missing files that leave the button
    // without a skin. It then takes a plain button's size hint and keeps a height of 30.
    setSkinFolder(empty.path());
    TXPButton button(QStringLiteral("Cancel"));
    QVERIFY(!button.HasSkin());
    QPushButton plain(QStringLiteral("Cancel"));
    QCOMPARE(button.sizeHint(), plain.sizeHint());
    button.resize(80, 30);
    QCOMPARE(button.height(), 30);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    setSkinFolder(QString());
}

void TestControls::pickerTimeAndDateHalves_data()
{
    // Both kinds run through the same steps: the half a picker does not show must be kept just as
    // well as the half it shows.
    QTest::addColumn<TDateTimeKind>("kind");
    QTest::newRow("date picker") << TDateTimeKind::dtkDate;
    QTest::newRow("time picker") << TDateTimeKind::dtkTime;
}

void TestControls::pickerTimeAndDateHalves()
{
    QFETCH(TDateTimeKind, kind);
    TProfDateTimePicker picker;
    picker.SetKind(kind);
    picker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    // Created after the starting value is set, so that SetDateTime is not counted among the
    // changes.
    QSignalSpy changes(&picker, &TProfDateTimePicker::OnChange);

    picker.SetTime(QTime(15, 30));
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2010, 5, 1), QTime(15, 30)));
    QCOMPARE(picker.Time(), QTime(15, 30));
    QCOMPARE(changes.size(), 1);

    // 29 February exists in the leap year 2012. Setting it replaces the date and leaves the 15:30
    // set before.
    picker.SetDate(QDate(2012, 2, 29));
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2012, 2, 29), QTime(15, 30)));
    QCOMPARE(picker.Date(), QDate(2012, 2, 29));
    QCOMPARE(changes.size(), 2);

    // The kind may change afterwards without losing either half.
    picker.SetKind(kind == TDateTimeKind::dtkDate ? TDateTimeKind::dtkTime : TDateTimeKind::dtkDate);
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2012, 2, 29), QTime(15, 30)));
    picker.SetDate(QDate(2013, 3, 1));
    picker.SetTime(QTime(8, 5));
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2013, 3, 1), QTime(8, 5)));
}

void TestControls::pickerSameTimeChangesNothing()
{
    TProfDateTimePicker picker;
    picker.SetKind(TDateTimeKind::dtkTime);
    picker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    QSignalSpy changes(&picker, &TProfDateTimePicker::OnChange);
    // Watches the inherited signal as well, so setting an equal time must stay silent both for the
    // picker's own listeners and for the underlying field.
    QSignalSpy fieldChanges(&picker, &QDateTimeEdit::dateTimeChanged);
    picker.SetTime(QTime(10, 0));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(fieldChanges.size(), 0);
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
}

void TestControls::pickerZeroAndEmptyDate_data()
{
    QTest::addColumn<bool>("checkbox");
    QTest::newRow("check box shown") << true;
    QTest::newRow("no check box") << false;
}

void TestControls::pickerZeroAndEmptyDate()
{
    QFETCH(bool, checkbox);
    TProfDateTimePicker picker;
    picker.SetShowCheckbox(checkbox);
    // The zero date at 10:00 is not the zero date-time, so the picker stays checked with or
    // without a check box.
    const QDateTime zeroDay(QDate(1899, 12, 30), QTime(10, 0));
    picker.SetDateTime(zeroDay);
    QVERIFY(picker.Checked());

    // Midnight of the zero date is the date-time 0: with a check box that means "no date".
    picker.SetTime(QTime(0, 0));
    QCOMPARE(picker.Checked(), !checkbox);
    // With a check box the picker becomes unchecked and keeps its last value, 10:00. Without one
    // there is no way to show "no date", so midnight is stored as an ordinary time.
    QCOMPARE(picker.DateTime(), checkbox ? zeroDay : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));

    // The check box row has just been left unchecked, so both rows are brought back to checked
    // before the invalid date-time is tried.
    picker.SetChecked(true);
    picker.SetDateTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    // An invalid date-time never replaces the value: it unchecks a picker that has a check box and
    // has no effect on one without.
    picker.SetDateTime(QDateTime());
    QCOMPARE(picker.Checked(), !checkbox);
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
}

void TestControls::pickerEarliestDate()
{
    TProfDateTimePicker picker;
    picker.SetDateTime(QDateTime(QDate(2019, 6, 1), QTime(9, 30)));
    // Setting a minimum above the current value moves the date up to it and keeps the time: 1 June
    // 2019 09:30 becomes 1 January 2020 09:30.
    picker.SetMinDate(QDate(2020, 1, 1));
    QCOMPARE(picker.MinDate(), QDate(2020, 1, 1));
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2020, 1, 1), QTime(9, 30)));
    QCOMPARE(picker.minimumDate(), QDate(2020, 1, 1));

    picker.SetDate(QDate(2019, 12, 31));
    QCOMPARE(picker.Date(), QDate(2020, 1, 1));

    // The field cannot be stepped below it either.
    picker.setCurrentSection(QDateTimeEdit::DaySection);
    // stepBy works on the current section, so the day section is selected first. One day back
    // would be 31 December 2019, below the minimum.
    picker.stepBy(-1);
    QCOMPARE(picker.Date(), QDate(2020, 1, 1));
    picker.SetDate(QDate(2021, 7, 4));
    QCOMPARE(picker.Date(), QDate(2021, 7, 4));

    // An invalid date removes the limit, after which 1999 is accepted unchanged.
    picker.SetMinDate(QDate());
    picker.SetDate(QDate(1999, 1, 1));
    QCOMPARE(picker.Date(), QDate(1999, 1, 1));
}

void TestControls::pickerFieldEditKeepsOtherHalf()
{
    TProfDateTimePicker picker;
    picker.SetKind(TDateTimeKind::dtkTime);
    picker.SetFormat(QStringLiteral("HH:mm"));
    picker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    QSignalSpy changes(&picker, &TProfDateTimePicker::OnChange);
    picker.setCurrentSection(QDateTimeEdit::HourSection);
    // Up raises the selected hour from 10 to 11. The date is not in the format, yet it must
    // survive the edit, and the user's change is reported once.
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2010, 5, 1), QTime(11, 0)));
    QCOMPARE(changes.size(), 1);

    TProfDateTimePicker datePicker;
    datePicker.SetFormat(QStringLiteral("dd/MM/yyyy"));
    datePicker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    datePicker.setCurrentSection(QDateTimeEdit::DaySection);
    // The mirror case: the day goes from 1 to 2 while the time, which this format does not show,
    // stays 10:00.
    QTest::keyClick(&datePicker, Qt::Key_Up);
    QCOMPARE(datePicker.DateTime(), QDateTime(QDate(2010, 5, 2), QTime(10, 0)));
}

void TestControls::pickerHiddenTextStillTakesDates()
{
    TProfDateTimePicker picker;
    picker.SetShowText(false);
    picker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    QLineEdit *field = picker.findChild<QLineEdit *>();
    QVERIFY(field);
    // Hidden text is drawn fully transparent and the line edit stays in place, so the field can go
    // on receiving dates.
    QCOMPARE(field->palette().color(QPalette::Active, QPalette::Text).alpha(), 0);
    // A date chosen in the calendar arrives through the field.
    picker.setDate(QDate(2011, 8, 9));
    QCOMPARE(picker.DateTime(), QDateTime(QDate(2011, 8, 9), QTime(10, 0)));
    picker.SetShowText(true);
    QVERIFY(field->palette().color(QPalette::Active, QPalette::Text).alpha() > 0);
}

// The signal stands for a key release whose press the picker did not see. A complete press and
// release must not raise it, even for Return, so the count stays at 1 after the last click.
void TestControls::pickerCloseUpKey()
{
    TProfDateTimePicker picker;
    QSignalSpy closeUps(&picker, &TProfDateTimePicker::OnCloseUpKey);
    // A press and release seen here is ordinary typing.
    QTest::keyClick(&picker, Qt::Key_Right);
    QCOMPARE(closeUps.size(), 0);
    // Enter pressed in the calendar closes it: the picker only sees the release.
    QTest::keyRelease(&picker, Qt::Key_Return);
    QCOMPARE(closeUps.size(), 1);
    // The signal carries the picker itself first and the key code second.
    QCOMPARE(closeUps.at(0).at(0).value<QObject *>(), &picker);
    QCOMPARE(closeUps.at(0).at(1).toInt(), int(Qt::Key_Return));
    QTest::keyClick(&picker, Qt::Key_Return);
    QCOMPARE(closeUps.size(), 1);
}

void TestControls::pickerSpinner()
{
    TProfDateTimePicker picker;
    picker.SetKind(TDateTimeKind::dtkTime);
    picker.SetFormat(QStringLiteral("HH:mm"));
    picker.SetDateTime(QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    QCOMPARE(picker.buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    picker.SetUpDownVisible(false);
    QCOMPARE(picker.buttonSymbols(), QAbstractSpinBox::NoButtons);
    picker.SetUpDownVisible(true);

    // A disabled spinner still leaves the keyboard working.
    picker.SetUpDownEnabled(false);
    picker.setCurrentSection(QDateTimeEdit::HourSection);
    // The key moves the hour from 10 to 11, so disabling the arrows must not disable stepping as
    // such.
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(picker.Time(), QTime(11, 0));

    // Date pickers ignore both.
    TProfDateTimePicker datePicker;
    datePicker.SetDateMode(TDTDateMode::dmUpDown);
    datePicker.SetUpDownVisible(false);
    // For a date picker the date mode decides between arrows and a drop-down calendar, so the
    // request to hide the arrows changes nothing.
    QCOMPARE(datePicker.buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    QVERIFY(!datePicker.calendarPopup());
    datePicker.SetDateMode(TDTDateMode::dmComboBox);
    QVERIFY(datePicker.calendarPopup());
}

void TestControls::pickerTextColour()
{
    TProfDateTimePicker picker;
    picker.SetCtl3D(false);
    QPalette palette = picker.palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups alike, so
    // the picker's own palette is red even when disabled. The greyed text expected below therefore
    // has to come from another source.
    palette.setColor(QPalette::Text, QColor(200, 0, 0));
    picker.setPalette(palette);
    QLineEdit *field = picker.findChild<QLineEdit *>();
    // Taken from the application's palette for this widget class, which the red set on the picker
    // does not affect.
    const QColor greyed = QApplication::palette(&picker).color(QPalette::Disabled, QPalette::Text);
    QCOMPARE(field->palette().color(QPalette::Active, QPalette::Text), QColor(200, 0, 0));
    // Disabled, the text has the style's disabled look, not the window's colour.
    picker.setEnabled(false);
    QCOMPARE(field->palette().color(QPalette::Disabled, QPalette::Text), greyed);
    picker.setEnabled(true);
    // An unchecked picker holds no date and shows it greyed.
    picker.SetShowCheckbox(true);
    picker.SetChecked(false);
    // The picker is enabled but unchecked, so the greyed colour has to appear in the active group.
    QCOMPARE(field->palette().color(QPalette::Active, QPalette::Text), greyed);
    picker.SetChecked(true);
    QCOMPARE(field->palette().color(QPalette::Active, QPalette::Text), QColor(200, 0, 0));
}

void TestControls::pickerFlatFrame()
{
    TProfDateTimePicker picker;
    picker.SetShowCheckbox(true);
    picker.resize(140, 24);
    const QRgb frame = picker.palette().color(QPalette::Shadow).rgb();
    const QRgb inner = picker.palette().color(QPalette::Base).rgb();
    // Before the flat look is chosen, the left border must not already have the frame colour, or
    // the comparison after the switch would prove nothing.
    QVERIFY(pixel(picker, 0, 12).rgb() != frame);
    picker.SetCtl3D(false);
    QVERIFY(!picker.Ctl3D());
    const QImage flat = picker.grab().toImage();
    // The flat frame is one pixel wide: columns 0 and 139 are the sides of the 140-pixel picker,
    // column 1 is already background, and the last check samples the top row.
    QCOMPARE(flat.pixel(0, 12), frame);
    QCOMPARE(flat.pixel(139, 12), frame);
    QCOMPARE(flat.pixel(1, 12), inner);
    QCOMPARE(flat.pixel(70, 0), frame);
}

void TestControls::pickerFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The markers t and tt both become AP, the marker Qt understands. Text in quotes is copied as
    // it is, so the t in 'at' survives, and an empty format stays empty.
    QTest::newRow("date") << "dd/MM/yyyy"
                          << "dd/MM/yyyy";
    QTest::newRow("12-hour") << "h:mm tt"
                             << "h:mm AP";
    QTest::newRow("one-letter marker") << "hh:mm t"
                                       << "hh:mm AP";
    QTest::newRow("quoted t stays") << "'at' HH:mm"
                                    << "'at' HH:mm";
    QTest::newRow("empty") << ""
                           << "";
}

void TestControls::pickerFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(TProfDateTimePicker::displayFormatFor(format), expected);
    // The empty format is checked through the conversion alone and is not set on a picker.
    if (!format.isEmpty()) {
        TProfDateTimePicker picker;
        picker.SetFormat(format);
        QCOMPARE(picker.displayFormat(), expected);
    }
}

void TestControls::dropTargetRefusesDrops()
{
    QWidget browser;
    auto *page = new DropSink(&browser);
    browser.setAcceptDrops(true);
    FileDrag drag;
    // Shows that the page takes the drag while no TDnD exists, so the refusals below are due to
    // the TDnD. The counter is then reset to leave out this event.
    QVERIFY(drag.enterAccepted(page));
    page->seen = 0;

    auto *dnd = new TDnD(&browser);
    QCOMPARE(dnd->Window(), &browser);
    QVERIFY(!drag.enterAccepted(page));
    QVERIFY(!drag.dropAccepted(page));
    QVERIFY(!drag.enterAccepted(&browser));
    // The refusal happens before the page's handlers run; the page does not get to decline the
    // drag itself.
    QCOMPARE(page->seen, 0);

    // What the browser makes inside itself later refuses drops as well.
    auto *later = new DropSink(page);
    QVERIFY(!drag.enterAccepted(later));
    QVERIFY(!drag.dropAccepted(later));
    QCOMPARE(later->seen, 0);

    // Gone, it leaves the window without a drop target.
    dnd->deleteLater();
    // deleteLater takes effect in the event loop, which this macro keeps running until the object
    // is gone or the timeout passes.
    QTRY_VERIFY(browser.findChildren<TDnD *>().isEmpty());
    QVERIFY(!browser.acceptDrops());
    QVERIFY(!page->acceptDrops());
}

// Supplies main with a QApplication, which widgets need, and runs the private slots as tests. The
// moc output is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
