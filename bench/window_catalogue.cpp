/*
 * Holds a constant table of X clients, each pointing at a list of window titles, which the tree
 * builder samples to fill its windows. The builder draws a row, then a title from that row's list,
 * so adding or removing entries changes the tree a given seed yields.
 */
#include "window_catalogue.hpp"

#include <array>

namespace brantwell::bench {
namespace {

constexpr std::array<std::string_view, 4> kBrowserTitles = {
    "Mozilla Firefox",
    "i3: i3 User’s Guide — Firefox",
    "Wetter für München — Firefox",
    "東京の天気予報 — Firefox",
};
constexpr std::array<std::string_view, 3> kChromeTitles = {
    "New Tab - Google Chrome",
    "Пример «кавычек» — Google Docs",
    "GitHub · Google Chrome",
};
// Shared by two terminal rows below; the quotes in the last title must be escaped in JSON.
constexpr std::array<std::string_view, 4> kTerminalTitles = {
    "user@workstation: ~/src/brantwell",
    "vim src/layout/tree_node.hpp",
    "htop",
    "ssh ci \"tail -f syslog\"",
};
constexpr std::array<std::string_view, 3> kEditorTitles = {
    "*scratch* – GNU Emacs",
    "Ελληνικά.org – GNU Emacs",
    "README.md - Code",
};
constexpr std::array<std::string_view, 3> kMailTitles = {
    "Inbox - Thunderbird",
    "Re: Café ☕ - Thunderbird",
    "Write: (no subject)",
};
// The speech balloon lies beyond U+FFFF, so it takes four bytes in UTF-8.
constexpr std::array<std::string_view, 3> kChatTitles = {
    "#i3 - Slack",
    "Élodie Núñez 💬 - Slack",
    "general - Ωmega - Slack",
};
// The last title holds single backslashes in memory, which JSON writes doubled.
constexpr std::array<std::string_view, 3> kFileTitles = {
    "Downloads — Dolphin",
    "Straße & Plätze — Dolphin",
    "C:\\users\\public - Wine",
};
constexpr std::array<std::string_view, 3> kMediaTitles = {
    "bunny.mkv - mpv",
    "🎵 Sigur Rós – mpv",
    "IMG_2041.JPG (4032×3024)",
};
constexpr std::array<std::string_view, 2> kOfficeTitles = {
    "Résumé.odt - LibreOffice",
    "Übersicht.ods - LibreOffice",
};
constexpr std::array<std::string_view, 2> kToolTitles = {
    "xlogo",
    "Calculator",
};

// Keep the size equal to the number of rows: a larger one would add blank clients with no titles
// to index.
constexpr std::array<Application, 12> kApplications = {{
    {"firefox", "Navigator", "browser", kBrowserTitles},
    {"Google-chrome", "google-chrome", "browser", kChromeTitles},
    {"URxvt", "urxvt", "", kTerminalTitles},
    {"Alacritty", "Alacritty", "", kTerminalTitles},
    {"Emacs", "emacs", "", kEditorTitles},
    {"Code", "code", "", kEditorTitles},
    {"thunderbird", "Mail", "3pane", kMailTitles},
    {"Slack", "slack", "browser-window", kChatTitles},
    {"dolphin", "dolphin", "Dolphin#1", kFileTitles},
    {"mpv", "gl", "", kMediaTitles},
    {"libreoffice-writer", "libreoffice", "", kOfficeTitles},
    {"XLogo", "xlogo", "", kToolTitles},
}};

}  // namespace

// The span stays valid for the whole run, as the table has static storage.
std::span<const Application> applications() { return kApplications; }

}  // namespace brantwell::bench
