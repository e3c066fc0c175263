// UI texts of the program in the chosen language (0 Chinese, 1 English).
#pragma once

#include <QString>
#include <QStringList>

// Chooses the table of later GetString calls: 0 Chinese; 1 and every other value English.
// The language is 0 until the first call.
void SetLanguage(unsigned int language);
// The table in use: 0 or 1.
unsigned int GetLanguage();

// The zero-terminated UTF-16 text of an id (0 to 599) in the current language. The pointer refers
// to static data valid for the whole run. Ids outside 0..599 give an empty text.
const char16_t* GetString(int id);

// The same text as a QString.
QString GetQString(int id);

// Fills the placeholders of a pattern in order with the given texts: each "%s" or "%d" (also
// with an "l" or "ld"-style length such as "%ld") takes the next argument as plain text, "%%" is
// a single "%". The arguments are never read as patterns themselves; missing arguments fill in
// as empty text and extra ones are ignored. Any other "%" stays as it stands.
QString FillPlaceholders(const QString& pattern, const QStringList& args);

// FillPlaceholders on the text of an id in the current language.
QString FormatString(int id, const QStringList& args);
