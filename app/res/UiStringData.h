// The two built-in UI string tables (0 Chinese, 1 English), 600 ids each.
#pragma once

namespace tessaron::res {

inline constexpr int kUiStringCount = 600;
inline constexpr int kUiLanguageCount = 2;

// The zero-terminated text of an id in one of the two tables; an empty text for an id or table
// outside the tables and for the ids the tables leave empty. Never null; static storage.
const char16_t* UiStringText(int table, int id);

} // namespace tessaron::res
