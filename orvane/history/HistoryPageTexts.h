/*
 * Every text is an inline constexpr pointer to a string literal, so every translation unit that
 * includes this header shares one definition.
 */
#pragma once

namespace orvane::history_texts {

// The history page's fixed texts: titles, buttons, help texts and accessibility labels, as the views show them.
inline constexpr const char* kTitle = "История";
inline constexpr const char* kActionsLabel = "Действия с историей";
inline constexpr const char* kSearchPlaceholder = "Поиск по диктовкам";
inline constexpr const char* kNewer = "Новее";
inline constexpr const char* kOlder = "Ранее";
inline constexpr const char* kUnsavedTitle = "Не сохранено";
// The adjacent literals join into one string at compile time.
inline constexpr const char* kUnsavedExplanation =
    "Эти диктовки пока только в памяти. Скопируйте или сохраните текст: если Tavrin закроется раньше записи на диск, "
    "он может исчезнуть.";
inline constexpr const char* kRetrySaves = "Повторить сохранение";
inline constexpr const char* kCopyUnsaved = "Скопировать";
inline constexpr const char* kExportUnsaved = "Экспортировать…";
// Same words as kCopyUnsaved, but a separate constant, so either can change without the other.
inline constexpr const char* kCopyHelp = "Скопировать";
inline constexpr const char* kCopyFinalLabel = "Копировать готовый текст";
inline constexpr const char* kCopyOriginalLabel = "Копировать исходный текст";
inline constexpr const char* kRowMenuHelp = "Другие действия с диктовкой";
inline constexpr const char* kOriginalHeading = "Исходный текст";
inline constexpr const char* kCollapse = "Свернуть";
// The longer form of kCollapse, naming what is being collapsed.
inline constexpr const char* kCollapseLong = "Свернуть исходный текст";
inline constexpr const char* kSearchCaption = "Совпадение в исходном тексте";

} // namespace orvane::history_texts
