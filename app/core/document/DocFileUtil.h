// Small helpers of the document's file commands: extensions, the formats that can be written,
// and the Save As filter list.
#pragma once

#include <QString>
#include <QStringList>

// Forces an extension (with its dot, e.g. ".png") onto a path. A file name without a dot gets
// the extension appended; otherwise everything from the last dot of the file name on is
// replaced. A dot that starts the file name (".hidden") is part of the name, not an extension
// separator, so the extension is appended. Returns false, with the path unchanged, when the path
// has no file name (empty, or ending in "/").
bool ChangeFileExtension(QString& path, const QString& extension);

namespace docfile {

// The extensions (lower case, with the dot) of the eight Save As filters, in filter order.
const QStringList& SaveAsExtensions();
// The Save As filter list in the program's "name|pattern|" form.
const char* SaveAsFilterList();
// The Load new layer filter list.
const char* LoadLayerFilterList();
// Turns a "name|pattern|name|pattern|" list into the ";;"-separated form of the file dialog.
QString DialogFilter(const char* list);
// The lower-case extension of a path's file name with its dot ("" when none).
QString ExtensionOf(const QString& path);
// True when the document can be written in this format (the Save As formats); .gif and .pix
// and unknown extensions are read-only.
bool IsWritableExtension(const QString& path);
// The message shown when a file cannot be opened and its loader gave none.
QString OpenFailedMessage(const QString& path);

} // namespace docfile
