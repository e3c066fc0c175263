/*
 * Converts database values of several kinds to 32-bit integers and finds table columns by name, so
 * that rows can be used whatever type the source gave them.
 */
#include "SblDatabase.h"

#include <cmath>
#include <limits>

bool CSblDbValue::ToInt32(int& out) const {
    switch (kind) {
    case Null:
        out = 0;
        return true;
    case Int:
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
        out = static_cast<int>(i);
        return true;
    case Real:
        // The cast cuts towards zero, so the bounds let -2147483648.5 through as -2147483648. NaN
        // and infinities are refused first because casting them is undefined.
        if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return false;
        out = static_cast<int>(d);
        return true;
    case Text: {
        const QByteArray t = bytes.trimmed();
        if (t.isEmpty()) {
            out = 0;
            return true;
        }
        bool ok = false;
        const long long v = t.toLongLong(&ok);
        if (ok) {
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
            out = static_cast<int>(v);
            return true;
        }
        // Text such as "12.7" fails as a whole number and gives 12 here. Digits too long for 64
        // bits also arrive here and fail the range test.
        const double dv = t.toDouble(&ok);
        if (!ok || !std::isfinite(dv) || dv <= -2147483649.0 || dv >= 2147483648.0) return false;
        out = static_cast<int>(dv);
        return true;
    }
    case Blob:
        return false;
    }
    return false;
}

int CSblDbTable::Column(const char* name) const {
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(c);
    return -1;
}
