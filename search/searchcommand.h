// The main window's search command: the advanced search form, then the query it composed.
#pragma once

namespace lex {

// Makes the main window's search command (the action FindDoc) run the advanced search form
// over the window's viewer and, on "Поиск", execute its query with the window's interactive
// ending. Call before the window is made: the window offers the command only when set.
void InstallSearchForm();

}  // namespace lex
