// The design view's own script. It runs in the application's JavaScript world, apart from the page:
// the page's world runs no script at all, and nothing of the page can reach these functions or the bridge.
// Every read-modify-write of the document is one function here, so the document never changes between
// the read and the write of an operation.
(function () {
    'use strict';
    if (window.qvEdit)
        return;

    var CSP_ID = 'qv-edit-csp';
    var state = {
        useDiv: false,
        useBr: false,
        divPending: false,
        brPending: false,
        snapshot: '',
        knownParagraphs: new Set(),
        design: true,
        // border dragging
        lastHit: 0,
        cursorKind: 0,
        hitColumn: 0,
        hitRow: 0,
        hitColumnSpan: 0,
        hitRowSpan: 0,
        dragging: false,
        dragRows: false,
        dragTable: null,
        dragColumn: 0,
        dragRow: 0
    };
    var bridge = null;
    // Every change of the document, also those of our own operations, counts as a change of the page.
    var observer = null;

    // Change notices carry a running number, so the control can tell the changes its own handler made.
    var changeSeq = 0;
    function notify(name) {
        if (name === 'changed') {
            ++changeSeq;
            if (bridge)
                bridge.changed(changeSeq);
            return;
        }
        if (bridge && bridge[name])
            bridge[name]();
    }

    function isTag(node, names) {
        return node && node.nodeType === 1 && names.indexOf(node.tagName.toUpperCase()) >= 0;
    }

    function removeOwnMarkers() {
        // The policy stays in force once read; the element itself is not the user's content.
        var meta = document.getElementById(CSP_ID);
        while (meta) {
            meta.parentNode.removeChild(meta);
            meta = document.getElementById(CSP_ID);
        }
        var charset = document.getElementById(CSP_ID + '-charset');
        if (charset)
            charset.parentNode.removeChild(charset);
        if (observer)
            observer.takeRecords();
    }

    // The element that holds the selection: the innermost element around the whole range.
    function selectedElement() {
        var sel = window.getSelection();
        if (!sel || sel.rangeCount === 0)
            return null;
        var range = sel.getRangeAt(0);
        var node = range.commonAncestorContainer;
        if (node.nodeType !== 1)
            node = node.parentNode;
        // A range that encloses exactly one element (a selected image) is that element.
        if (range.startContainer === range.endContainer && range.endOffset - range.startOffset === 1
                && range.startContainer.nodeType === 1) {
            var only = range.startContainer.childNodes[range.startOffset];
            if (only && only.nodeType === 1)
                return only;
        }
        return node;
    }

    function selectionRange() {
        var sel = window.getSelection();
        return sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    }

    function fragmentHtml(range) {
        var holder = document.createElement('div');
        holder.appendChild(range.cloneContents());
        return holder.innerHTML;
    }

    // Character offsets of the selection, counted in the body's text.
    function offsetOf(container, offset) {
        var r = document.createRange();
        r.setStart(document.body, 0);
        try {
            r.setEnd(container, offset);
        } catch (e) {
            return 0;
        }
        return r.toString().length;
    }

    function pointAt(pos) {
        var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
        var node, last = null;
        while ((node = walker.nextNode())) {
            last = node;
            if (pos <= node.data.length)
                return { node: node, offset: pos };
            pos -= node.data.length;
        }
        if (last)
            return { node: last, offset: last.data.length };
        return { node: document.body, offset: 0 };
    }

    function getSelStart() {
        var range = selectionRange();
        return range ? offsetOf(range.startContainer, range.startOffset) : -1;
    }

    function getSelLength() {
        var range = selectionRange();
        if (!range)
            return 0;
        return offsetOf(range.endContainer, range.endOffset) - offsetOf(range.startContainer, range.startOffset);
    }

    function setSelStart(pos) {
        if (pos < 0)
            pos = 0;
        var p = pointAt(pos);
        var sel = window.getSelection();
        var r = document.createRange();
        r.setStart(p.node, p.offset);
        r.collapse(true);
        sel.removeAllRanges();
        sel.addRange(r);
        return true;
    }

    function setSelLength(count) {
        var range = selectionRange();
        if (!range)
            return false;
        var start = offsetOf(range.startContainer, range.startOffset);
        var r = document.createRange();
        var a = pointAt(start);
        r.setStart(a.node, a.offset);
        if (count > 0) {
            var b = pointAt(start + count);
            r.setEnd(b.node, b.offset);
        } else {
            r.collapse(true);
        }
        var sel = window.getSelection();
        sel.removeAllRanges();
        sel.addRange(r);
        return true;
    }

    function isAllSelected() {
        var range = selectionRange();
        if (!range || range.collapsed || !document.body)
            return false;
        var text = document.body.textContent;
        return text.length > 0 && range.toString() === document.body.innerText
            || getSelStart() === 0 && getSelLength() === offsetOf(document.body, document.body.childNodes.length);
    }

    function snapshotBody() {
        state.snapshot = document.body ? document.body.innerHTML : '';
        state.knownParagraphs = new Set(document.body ? document.body.getElementsByTagName('p') : []);
    }

    function replaceCaseless(text, what, by) {
        var out = '', lower = text.toLowerCase(), w = what.toLowerCase(), i = 0, j;
        while ((j = lower.indexOf(w, i)) >= 0) {
            out += text.substring(i, j) + by;
            i = j + w.length;
        }
        return out + text.substring(i);
    }

    // Paragraphs the last key made become DIV elements; paragraphs that stood before keep their tags. The
    // work is done on the elements, so no text of the page is cut apart at a tag.
    function convertNewParagraphsToDiv() {
        if (document.body.innerHTML === state.snapshot)
            return;
        var fresh = Array.prototype.filter.call(document.body.getElementsByTagName('p'), function (p) {
            return !state.knownParagraphs.has(p);
        });
        if (!fresh.length)
            return;
        var start = getSelStart(), count = getSelLength();
        fresh.forEach(function (p) {
            var div = document.createElement('div');
            for (var i = 0; i < p.attributes.length; i++)
                div.setAttribute(p.attributes[i].name, p.attributes[i].value);
            while (p.firstChild)
                div.appendChild(p.firstChild);
            p.parentNode.replaceChild(div, p);
        });
        setSelStart(start);
        if (count > 0)
            setSelLength(count);
    }

    // The paragraph around the selection loses its tags; with none, every markup of the list goes from
    // the body.
    function unwrapParagraphOr(markup) {
        var el = selectedElement();
        while (el && !isTag(el, ['P', 'BODY']))
            el = el.parentElement;
        if (!el)
            return;
        if (isTag(el, ['P'])) {
            el.outerHTML = el.innerHTML;
            return;
        }
        var html = document.body.innerHTML, copy = html;
        markup.forEach(function (t) { copy = replaceCaseless(copy, t, ''); });
        if (copy !== html)
            document.body.innerHTML = copy;
    }

    function removeParagraphMarkup() {
        unwrapParagraphOr(['\n<p><br></p>', '<p><br></p>', '\n<p>&nbsp;</p>', '<p>&nbsp;</p>', '<p>', '</p>',
                           '\n<div><br></div>', '<div><br></div>', '\n<div>&nbsp;</div>', '<div>&nbsp;</div>',
                           '<div>', '</div>']);
    }

    function unwrapParagraph() {
        unwrapParagraphOr(['\n<p>', '<p>', '</p>']);
    }

    function blockFormat() {
        var v = document.queryCommandValue('formatBlock') || '';
        var names = { pre: 'Formatted', address: 'Address', h1: 'Heading 1', h2: 'Heading 2', h3: 'Heading 3',
                      h4: 'Heading 4', h5: 'Heading 5', h6: 'Heading 6', ol: 'Numbered List',
                      ul: 'Bulleted List', dt: 'Definition Term', dd: 'Definition' };
        return names[v.toLowerCase()] || 'Normal';
    }

    function wrapSelectionInParagraph() {
        var range = selectionRange();
        if (!range)
            return;
        var html = fragmentHtml(range);
        if (!html || /^<h([1-6])>[\s\S]*<\/h\1>$/i.test(html))
            return;
        var start = getSelStart();
        document.execCommand('insertHTML', false, '<p>' + html + '</p>');
        setSelStart(start);
    }

    function toggleList(ordered) {
        var command = ordered ? 'insertOrderedList' : 'insertUnorderedList';
        if (!document.queryCommandEnabled(command))
            return false;
        var whole = isAllSelected();
        state.divPending = state.useDiv && !state.useBr;
        if (state.divPending)
            snapshotBody();
        var normal = state.useBr && blockFormat() === 'Normal';
        if (normal)
            wrapSelectionInParagraph();
        var result = document.execCommand(command, false, null);
        if (normal)
            unwrapParagraph();
        if (whole && !isAllSelected())
            document.execCommand('selectAll', false, null);
        return result;
    }

    function runPendingFixups() {
        if (!state.design)
            return;
        if (state.divPending) {
            state.divPending = false;
            try { convertNewParagraphsToDiv(); } catch (e) { }
        }
        if (state.brPending) {
            state.brPending = false;
            try { removeParagraphMarkup(); } catch (e) { }
        }
    }

    function inList() {
        return document.queryCommandState('insertUnorderedList') || document.queryCommandState('insertOrderedList');
    }

    function onKeyDown(e) {
        if (!state.design)
            return;
        var plainEnter = e.key === 'Enter' && !e.shiftKey && !e.altKey && !e.ctrlKey;
        if (state.useDiv && !state.useBr) {
            state.divPending = plainEnter || isAllSelected();
            if (state.divPending)
                snapshotBody();
        }
        if (state.useBr && plainEnter) {
            if (inList()) {
                state.brPending = true;
            } else {
                e.preventDefault();
                document.execCommand('insertLineBreak', false, null);
            }
            return;
        }
        if (state.useBr && ['Shift', 'Control', 'Alt'].indexOf(e.key) < 0 && isAllSelected()) {
            if ((e.key === 'Delete' && !e.altKey) || (e.key === 'Backspace' && !e.altKey && !e.ctrlKey)
                    || (e.ctrlKey && (e.key === 'x' || e.key === 'X')))
                state.brPending = true;
        }
    }

    function onKeyPress() {
        if (state.design && state.useBr && isAllSelected())
            state.brPending = true;
    }

    // Table context: the walk up from the selection to the nearest table.
    function tableContext(stopAtBody) {
        var ctx = { lastTag: '', cell: null, row: null, table: null, tbody: null };
        var el = selectedElement();
        while (el) {
            ctx.lastTag = el.tagName.toUpperCase();
            if (ctx.lastTag === 'TABLE') {
                ctx.table = el;
                break;
            }
            if (stopAtBody && ctx.lastTag === 'TBODY') {
                ctx.tbody = el;
                break;
            }
            if ((ctx.lastTag === 'TD' || ctx.lastTag === 'TH') && !ctx.cell && !ctx.row)
                ctx.cell = el;
            if (ctx.lastTag === 'TR' && !ctx.row)
                ctx.row = el;
            el = el.parentElement;
        }
        return ctx;
    }

    function inTable(ctx) {
        return ctx.lastTag === 'TABLE';
    }

    var COPIED = ['rowSpan', 'colSpan', 'align', 'vAlign', 'bgColor', 'noWrap', 'background', 'borderColor',
                  'borderColorLight', 'borderColorDark', 'width', 'height'];

    function copyCellAttributes(from, to) {
        ['rowspan', 'colspan', 'align', 'valign', 'bgcolor', 'nowrap', 'background', 'bordercolor',
         'bordercolorlight', 'bordercolordark', 'width', 'height'].forEach(function (name) {
            if (from.hasAttribute(name) && (name !== 'background' || from.getAttribute(name) !== ''))
                to.setAttribute(name, from.getAttribute(name));
        });
        return COPIED;
    }

    function insertCellLike(row, index, source) {
        var cell = row.insertCell(index);
        if (source && source.tagName === 'TH') {
            var th = document.createElement('th');
            row.replaceChild(th, cell);
            cell = th;
        }
        if (source)
            copyCellAttributes(source, cell);
        return cell;
    }

    // A cell is covered when its text lies within the selection; boundaries count by text, as a user sees
    // them, not by the element's edges.
    function covered(sel, cell) {
        var r = document.createRange();
        r.selectNodeContents(cell);
        var walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT, null);
        var first = walker.nextNode(), last = first, node;
        while ((node = walker.nextNode()))
            last = node;
        if (first) {
            r.setStart(first, 0);
            r.setEnd(last, last.data.length);
        }
        return sel.compareBoundaryPoints(Range.START_TO_START, r) <= 0
            && sel.compareBoundaryPoints(Range.END_TO_END, r) >= 0;
    }

    // The grid of a table: for each row the cell covering each column, as the table model lays it out.
    function tableGrid(table) {
        var grid = [], place = new Map();
        for (var r = 0; r < table.rows.length; r++) {
            grid[r] = grid[r] || [];
            var col = 0, cells = table.rows[r].cells;
            for (var c = 0; c < cells.length; c++) {
                while (grid[r][col])
                    col++;
                var cell = cells[c], cs = Math.max(1, cell.colSpan), rs = Math.max(1, cell.rowSpan);
                place.set(cell, { row: r, col: col });
                for (var y = r; y < r + rs && y < table.rows.length; y++) {
                    grid[y] = grid[y] || [];
                    for (var x = col; x < col + cs; x++)
                        grid[y][x] = cell;
                }
                col += cs;
            }
        }
        return { grid: grid, place: place };
    }

    var table = {
        isInTable: function () {
            return inTable(tableContext(false));
        },
        canInsertRow: function () {
            var c = tableContext(false);
            return inTable(c) && !!c.row;
        },
        insertRow: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.row)
                return false;
            var n = c.row.cells.length;
            var row = c.table.insertRow(c.row.rowIndex);
            for (var i = 0; i < n; i++)
                insertCellLike(row, i, c.row.cells[i]);
            return true;
        },
        deleteRow: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.row)
                return false;
            c.table.deleteRow(c.row.rowIndex);
            if (c.table.rows.length === 0)
                c.table.remove();
            return true;
        },
        canInsertColumn: function () {
            var c = tableContext(false);
            return inTable(c) && !!c.cell;
        },
        insertColumn: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.cell)
                return false;
            var k = c.cell.cellIndex, n = c.table.rows.length;
            for (var r = 0; r < n; r++) {
                var row = c.table.rows[r], source = row.cells[k];
                if (!source)
                    return false;
                insertCellLike(row, k, source);
            }
            return true;
        },
        deleteColumn: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.cell)
                return false;
            var k = c.cell.cellIndex, n = c.table.rows.length, t = c.table;
            for (var r = 0; r < n; r++) {
                if (!t.rows[r].cells[k])
                    return false;
                t.rows[r].deleteCell(k);
            }
            var any = false;
            for (var i = 0; i < t.rows.length; i++)
                any = any || t.rows[i].cells.length > 0;
            if (!any)
                t.remove();
            return true;
        },
        canInsertCell: function () {
            var c = tableContext(false);
            return inTable(c) && !!c.cell && !!c.row;
        },
        insertCell: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.cell || !c.row)
                return false;
            insertCellLike(c.row, c.cell.cellIndex, c.cell);
            return true;
        },
        canDeleteCells: function () {
            var c = tableContext(false), sel = selectionRange();
            if (!inTable(c))
                return false;
            if (c.cell)
                return true;
            var cells = c.row ? c.row.cells : c.table.querySelectorAll('td,th');
            for (var i = 0; i < cells.length; i++)
                if (cells[i].closest('table') === c.table && covered(sel, cells[i]))
                    return true;
            return false;
        },
        deleteCells: function () {
            var c = tableContext(false), sel = selectionRange(), deleted = false, i;
            if (!inTable(c))
                return false;
            if (c.cell) {
                var row = c.cell.parentElement;
                row.deleteCell(c.cell.cellIndex);
                if (row.cells.length === 0)
                    row.remove();
                return true;
            }
            if (c.row) {
                i = 0;
                while (i < c.row.cells.length) {
                    if (covered(sel, c.row.cells[i])) {
                        c.row.deleteCell(i);
                        deleted = true;
                    } else {
                        i++;
                    }
                }
                if (deleted && c.row.cells.length === 0)
                    c.row.remove();
                return deleted;
            }
            var all = Array.prototype.filter.call(c.table.querySelectorAll('td,th'), function (cell) {
                return cell.closest('table') === c.table;
            });
            all.forEach(function (cell) {
                if (covered(sel, cell)) {
                    cell.remove();
                    deleted = true;
                }
            });
            if (deleted) {
                i = 0;
                while (i < c.table.rows.length) {
                    if (c.table.rows[i].cells.length === 0)
                        c.table.rows[i].remove();
                    else
                        i++;
                }
                if (c.table.querySelectorAll('td,th').length === 0)
                    c.table.remove();
            }
            return deleted;
        },
        canSplitCell: function () {
            var c = tableContext(false);
            return inTable(c) && !!c.cell && !!c.row;
        },
        // The new cell goes directly after the current one with its attributes; every other row grows by
        // the new cell's span in the cell that covers the current cell's column, so the columns stay in line.
        splitCell: function () {
            var c = tableContext(false);
            if (!inTable(c) || !c.cell || !c.row)
                return false;
            var layout = tableGrid(c.table), at = layout.place.get(c.cell);
            var added = Math.max(1, c.cell.colSpan), rows = Math.max(1, c.cell.rowSpan);
            insertCellLike(c.row, c.cell.cellIndex + 1, c.cell);
            var widened = new Set();
            for (var r = 0; r < layout.grid.length; r++) {
                if (r >= at.row && r < at.row + rows)
                    continue;
                var cover = layout.grid[r][at.col];
                if (cover && !widened.has(cover)) {
                    widened.add(cover);
                    cover.colSpan = Math.max(1, cover.colSpan) + added;
                }
            }
            return true;
        },
        canMergeCells: function () {
            var c = tableContext(true);
            return !c.cell && !!c.row;
        },
        // Covered cells of the row join the first; the first takes over every column they spanned.
        mergeCells: function () {
            var c = tableContext(true), sel = selectionRange();
            if (c.cell || !c.row)
                return false;
            var first = null, merged = false, i = 0;
            while (i < c.row.cells.length) {
                var cell = c.row.cells[i];
                if (covered(sel, cell) && !first) {
                    first = cell;
                    i++;
                } else if (covered(sel, cell)) {
                    first.innerHTML = first.innerHTML + cell.innerHTML;
                    first.colSpan = Math.max(1, first.colSpan) + Math.max(1, cell.colSpan);
                    c.row.deleteCell(i);
                    merged = true;
                } else {
                    i++;
                }
            }
            return merged;
        }
    };

    // Border hit test and dragging of table borders.
    function hitTestCellBorder(e) {
        var el = e.target, hit = 0;
        if (isTag(el, ['TD', 'TH'])) {
            var rect = el.getBoundingClientRect(), x = e.clientX - rect.left, y = e.clientY - rect.top;
            var w = rect.width, h = rect.height, row = el.parentElement;
            if (y >= 3 && y <= h - 3) {
                if (x <= 3 && el.cellIndex > 0) {
                    hit = 2;
                    state.hitColumnSpan = el.colSpan;
                } else if (x >= w - 3 && el.cellIndex < row.cells.length - 1) {
                    hit = 2;
                    state.hitColumnSpan = 0;
                }
            } else if (y < 3) {
                if (row.rowIndex > 0) {
                    hit = 1;
                    state.hitRowSpan = el.rowSpan;
                }
            } else {
                hit = 1;
                state.hitRowSpan = 0;
            }
        } else if (isTag(el, ['TABLE'])) {
            hit = state.lastHit;
        }
        state.lastHit = hit;
        return hit;
    }

    // The resize cursor lives in an adopted style sheet, which is no part of the document's markup.
    var cursorSheet = null;
    var bordersSheet = null;
    function setResizeCursor(cursor) {
        if (!cursorSheet) {
            cursorSheet = new CSSStyleSheet();
            document.adoptedStyleSheets = document.adoptedStyleSheets.concat([cursorSheet]);
        }
        cursorSheet.replaceSync(cursor ? '* { cursor: ' + cursor + ' !important; }' : '');
    }

    function cellPosition(cell) {
        var row = cell.parentElement, end = 0;
        for (var i = 0; i <= cell.cellIndex; i++)
            end += row.cells[i].colSpan;
        return { column: end, row: row.rowIndex + 1 };
    }

    function onMouseMove(e) {
        if (!state.design)
            return;
        if (!state.dragging) {
            var hit = hitTestCellBorder(e);
            if (isTag(e.target, ['TD', 'TH'])) {
                var p = cellPosition(e.target);
                state.hitColumn = p.column;
                state.hitRow = p.row;
            }
            if (hit !== state.cursorKind) {
                state.cursorKind = hit;
                setResizeCursor(hit === 1 ? 'row-resize' : hit === 2 ? 'col-resize' : '');
            }
            return;
        }
        var t = state.dragTable, rect = t.getBoundingClientRect();
        if (state.dragRows) {
            var row = t.rows[state.dragRow - 1];
            if (!row)
                return;
            var height = Math.round(e.clientY - row.getBoundingClientRect().top);
            if (height > 0)
                row.setAttribute('height', String(height));
        } else {
            for (var r = 0; r < t.rows.length; r++) {
                var sum = 0, cells = t.rows[r].cells;
                for (var c = 0; c < cells.length; c++) {
                    sum += cells[c].colSpan;
                    if (sum === state.dragColumn) {
                        var width = Math.round(e.clientX - cells[c].getBoundingClientRect().left);
                        if (width > 0)
                            cells[c].setAttribute('width', String(width));
                        break;
                    }
                    if (sum > state.dragColumn)
                        break;
                }
            }
        }
        e.preventDefault();
        void rect;
    }

    function onMouseDown(e) {
        if (!state.design || state.cursorKind === 0)
            return;
        var hit = hitTestCellBorder(e);
        if (hit === 2) {
            state.dragColumn = state.hitColumn - state.hitColumnSpan;
            state.dragRows = false;
        } else {
            state.dragRow = state.hitRow - state.hitRowSpan;
            state.dragRows = true;
        }
        var t = e.target.closest ? e.target.closest('table') : null;
        if (!t)
            return;
        state.dragTable = t;
        state.dragging = true;
        e.preventDefault();
    }

    function onMouseUp() {
        if (state.dragging) {
            state.dragging = false;
            state.dragTable = null;
            notify('changed');
        }
    }

    function setBaseUrl(address) {
        var bases = document.getElementsByTagName('base');
        if (address) {
            var heads = document.getElementsByTagName('head');
            if (heads.length !== 1)
                return false;
            Array.prototype.slice.call(heads[0].getElementsByTagName('base')).forEach(function (b) { b.remove(); });
            var base = document.createElement('base');
            base.href = address;
            heads[0].appendChild(base);
        } else {
            Array.prototype.slice.call(bases).forEach(function (b) { b.remove(); });
        }
        return true;
    }

    function prologue() {
        var text = '';
        for (var n = document.firstChild; n && n !== document.documentElement; n = n.nextSibling) {
            if (n.nodeType === Node.DOCUMENT_TYPE_NODE) {
                text += '<!DOCTYPE ' + n.name + (n.publicId ? ' PUBLIC "' + n.publicId + '"' : '')
                    + (n.systemId ? (n.publicId ? ' "' : ' SYSTEM "') + n.systemId + '"' : '') + '>\r\n';
            } else if (n.nodeType === Node.COMMENT_NODE) {
                text += '<!--' + n.data + '-->\r\n';
            }
        }
        return text;
    }

    window.qvEdit = {
        // The page is loaded: markers out, the modes in, and the listeners of the design view.
        ready: function (design, useDiv, useBr) {
            if (!observer) {
                observer = new MutationObserver(function () { notify('changed'); });
                observer.observe(document, { subtree: true, childList: true, attributes: true,
                                             characterData: true });
            }
            removeOwnMarkers();
            state.useDiv = useDiv;
            state.useBr = useBr;
            state.divPending = state.brPending = false;
            this.setDesign(design);
            return true;
        },
        setModes: function (useDiv, useBr) {
            state.useDiv = useDiv;
            state.useBr = useBr;
            if (state.design)
                document.execCommand('defaultParagraphSeparator', false, useDiv ? 'div' : 'p');
            return true;
        },
        setDesign: function (on) {
            state.design = on;
            document.designMode = on ? 'on' : 'off';
            if (on)
                document.execCommand('defaultParagraphSeparator', false, state.useDiv ? 'div' : 'p');
            return document.designMode === 'on';
        },
        design: function () {
            return document.designMode === 'on';
        },
        // The read-back of the whole page.
        snapshot: function () {
            removeOwnMarkers();
            if (!document.documentElement || document.documentElement.tagName.toUpperCase() !== 'HTML')
                return null;
            return { prologue: prologue(), html: document.documentElement.outerHTML, title: document.title };
        },
        title: function () {
            return document.title;
        },
        selectionHtml: function () {
            var range = selectionRange();
            if (!range || range.collapsed)
                return { type: 'None' };
            var html = fragmentHtml(range);
            if (html.indexOf('<') < 0 && html.indexOf('>') < 0)
                return { type: 'Text', text: range.toString() };
            var parent = range.commonAncestorContainer;
            if (parent.nodeType !== 1)
                parent = parent.parentNode;
            if (html === parent.outerHTML || html.indexOf(parent.outerHTML) === 0)
                return { type: 'Html', html: parent.outerHTML };
            return { type: 'Html', html: html };
        },
        selectedElementHtml: function () {
            var el = selectedElement();
            return el ? el.outerHTML : null;
        },
        setSelectedElementHtml: function (html) {
            var el = selectedElement();
            if (!el || isTag(el, ['BODY', 'TD', 'TH', 'TR', 'HTML']))
                return false;
            if (el.outerHTML !== html)
                el.outerHTML = html;
            return true;
        },
        insertHtml: function (html) {
            if (!state.design)
                return false;
            var range = selectionRange();
            if (!range) {
                var r = document.createRange();
                r.selectNodeContents(document.body);
                r.collapse(false);
                window.getSelection().addRange(r);
                range = r;
            }
            if (range.collapsed || fragmentHtml(range) !== html)
                document.execCommand('insertHTML', false, html);
            return true;
        },
        baseUrl: function () {
            var bases = document.getElementsByTagName('base');
            if (bases.length > 1)
                return null;
            return bases.length ? bases[0].getAttribute('href') || '' : '';
        },
        setBaseUrl: setBaseUrl,
        // Tables without a border get a dotted outline while editing; the outline is no part of the markup.
        showBorders: function (on) {
            if (!bordersSheet) {
                bordersSheet = new CSSStyleSheet();
                document.adoptedStyleSheets = document.adoptedStyleSheets.concat([bordersSheet]);
            }
            bordersSheet.replaceSync(on ? 'table[border="0"] td, table[border="0"] th, table:not([border]) td, '
                                          + 'table:not([border]) th { outline: 1px dotted #a0a0a0; }' : '');
            return true;
        },
        exec: function (name, value) {
            if (name === 'paste' && !document.queryCommandEnabled('paste'))
                return false;
            if (name === 'outdent') {
                state.divPending = state.useDiv && !state.useBr;
                if (state.divPending)
                    snapshotBody();
            }
            return document.execCommand(name, false, value === undefined ? null : value);
        },
        queryValue: function (name) {
            return document.queryCommandValue(name);
        },
        queryState: function (name) {
            return document.queryCommandState(name);
        },
        queryEnabled: function (name) {
            return document.queryCommandEnabled(name);
        },
        blockFormat: blockFormat,
        toggleList: toggleList,
        isAllSelected: isAllSelected,
        getSelStart: getSelStart,
        setSelStart: setSelStart,
        getSelLength: getSelLength,
        setSelLength: setSelLength,
        selectAll: function () {
            return document.execCommand('selectAll', false, null);
        },
        replaceSelectionText: function (text) {
            var range = selectionRange();
            if (!range)
                return false;
            if (range.toString() !== text)
                document.execCommand('insertText', false, text);
            return true;
        },
        plainText: function () {
            return document.body ? document.body.textContent.replace(/\r?\n/g, ' ') : '';
        },
        selectNodeText: function (selector, index, startOffset, endSelector, endIndex, endOffset) {
            // Places the selection from one element's text to another's; for hosts and tests.
            var a = document.querySelectorAll(selector)[index || 0];
            var b = document.querySelectorAll(endSelector || selector)[endIndex || index || 0];
            if (!a || !b)
                return false;
            var r = document.createRange();
            var pa = a.firstChild && a.firstChild.nodeType === 3 ? a.firstChild : a;
            var pb = b.lastChild && b.lastChild.nodeType === 3 ? b.lastChild : b;
            r.setStart(pa, Math.min(startOffset || 0, pa.nodeType === 3 ? pa.data.length : pa.childNodes.length));
            if (endOffset === undefined || endOffset < 0)
                r.setEnd(pb, pb.nodeType === 3 ? pb.data.length : pb.childNodes.length);
            else
                r.setEnd(pb, endOffset);
            var sel = window.getSelection();
            sel.removeAllRanges();
            sel.addRange(r);
            return true;
        },
        table: table,
        changeSeq: function () {
            if (observer && observer.takeRecords().length)
                notify('changed');
            return changeSeq;
        }
    };

    function attach() {
        document.addEventListener('keydown', onKeyDown, true);
        document.addEventListener('keypress', onKeyPress, true);
        document.addEventListener('mousemove', onMouseMove, true);
        document.addEventListener('mousedown', onMouseDown, true);
        document.addEventListener('mouseup', onMouseUp, true);
        document.addEventListener('input', function () {
            runPendingFixups();
            notify('displayChanged');
        }, true);
        document.addEventListener('selectionchange', function () { notify('displayChanged'); }, true);
        document.addEventListener('beforepaste', function () { notify('beforePaste'); }, true);
        document.addEventListener('paste', function () { notify('paste'); }, true);
    }
    attach();

    if (window.qt && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.bridge;
        });
    }
})();
