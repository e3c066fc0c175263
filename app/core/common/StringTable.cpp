/*
 * Looks up interface texts in one of two language tables and fills their placeholders. The table
 * choice is a single atomic value, read anew on each lookup, so texts fetched earlier do not
 * change with the language.
 */
#include "common/StringTable.h"

#include "UiStringData.h"

#include <atomic>

namespace {
std::atomic<unsigned int> g_uiLanguage{0};
}

void SetLanguage(unsigned int language) {
    g_uiLanguage.store(language >= 1 ? 1u : 0u);
}

unsigned int GetLanguage() {
    return g_uiLanguage.load();
}

const char16_t* GetString(int id) {
    return tessaron::res::UiStringText(static_cast<int>(g_uiLanguage.load()), id);
}

QString GetQString(int id) {
    return QString::fromUtf16(GetString(id));
}

QString FillPlaceholders(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        // A "%" at the very end has nothing to convert and is copied like any other character.
        if (c != u'%' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        if (pattern.at(i + 1) == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        // Optional length modifiers before the conversion letter.
        qsizetype j = i + 1;
        while (j < n && (pattern.at(j) == u'l' || pattern.at(j) == u'h'))
            ++j;
        if (j < n && (pattern.at(j) == u's' || pattern.at(j) == u'd' || pattern.at(j) == u'u' ||
                      pattern.at(j) == u'S')) {
            if (next < args.size())
                out.append(args.at(next));
            // Counts up even when the arguments have run out, so each further placeholder becomes
            // empty text.
            ++next;
            // Continues after the conversion letter. For "%ld" at index 0, j is 2, and the loop
            // goes on at 3.
            i = j;
            continue;
        }
        // No known conversion follows: only the "%" is copied, and the next characters pass
        // through the loop normally, so "%x" stays "%x".
        out.append(c);
    }
    return out;
}

QString FormatString(int id, const QStringList& args) {
    return FillPlaceholders(GetQString(id), args);
}
