/*
 * Assembles a spreadsheet package from strings and returns it as zip bytes. Texts become cells in
 * inlineCell(), cells become numbered rows in inlineRows(), and xlsxWorkbook() wraps such rows in
 * sheet parts and adds the parts that link them. The finished parts go through zipArchive().
 * Strings are inserted into the XML as they are, so callers pass texts and names that need no
 * escaping.
 */
#pragma once

// Workbooks made on the spot for the spreadsheet reader's tests and the import journeys: the
// smallest package the reader takes, with sheets of inline texts.

#include "CompressFixtures.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace fixtures {

// A sheet as xlsxWorkbook() takes it: name goes into an attribute and sheetData between tags, both
// verbatim. inlineRows() produces suitable sheetData.
struct XlsxSheet
{
    QByteArray name;
    QByteArray sheetData; // the rows inside <sheetData>
};

// One cell of inline text.
inline QByteArray inlineCell(const QByteArray &ref, const QByteArray &text)
{
    // The text sits in the cell itself, so the package needs no shared strings part.
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Rows of inline texts from A1 on.
inline QByteArray inlineRows(const QList<QStringList> &rows)
{
    QByteArray xml;
    for (int r = 0; r < rows.size(); ++r) {
        // Row numbers count from 1, and an empty list still writes its row element, so later rows
        // keep their numbers.
        xml += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        // The column is a single letter counted from A, so a row can hold at most 26 texts. For r
        // = 1 and c = 2 the reference is C2.
        for (int c = 0; c < rows.at(r).size(); ++c)
            xml += inlineCell(QByteArray(1, char('A' + c)) + QByteArray::number(r + 1),
                              rows.at(r).at(c).toUtf8());
        xml += "</row>";
    }
    return xml;
}

// A workbook of the given sheets, in order.
inline QByteArray xlsxWorkbook(const QList<XlsxSheet> &sheets)
{
    QByteArray names;
    QByteArray targets;
    QList<ZipEntry> sheetParts;
    for (int i = 0; i < sheets.size(); ++i) {
        // One number ties four places together. The second sheet gets sheetId 2 and r:id rId2, the
        // relationship rId2 targets worksheets/sheet2.xml, and the part is stored as
        // xl/worksheets/sheet2.xml. Changing one of them breaks the link.
        const QByteArray n = QByteArray::number(i + 1);
        names += "<sheet name=\"" + sheets.at(i).name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        targets +=
            "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" +
            n + ".xml\"/>";
        sheetParts.append(
            ZipEntry("xl/worksheets/sheet" + n + ".xml",
                     "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                     "spreadsheetml/2006/main\"><sheetData>" +
                         sheets.at(i).sheetData + "</sheetData></worksheet>"));
    }
    // The root relationship leads to xl/workbook.xml and the workbook's own relationships lead on
    // to the sheets, with targets relative to xl. With no sheets the four fixed parts are still
    // written.
    return zipArchive(
        QList<ZipEntry>{
            ZipEntry("[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                     "package/2006/content-types\"><Default Extension=\"xml\" "
                     "ContentType=\"application/xml\"/></Types>"),
            ZipEntry("_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats."
                     "org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
                     "schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                     "Target=\"xl/workbook.xml\"/></Relationships>"),
            ZipEntry("xl/workbook.xml",
                     "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                     "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/relationships\"><sheets>" +
                         names + "</sheets></workbook>"),
            ZipEntry("xl/_rels/workbook.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats."
                     "org/package/2006/relationships\">" +
                         targets + "</Relationships>"),
        } +
        sheetParts);
}

} // namespace fixtures
