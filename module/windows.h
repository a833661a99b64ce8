// The windows the module installs before it makes a main window: the search form behind the
// main window's search command, and the warning window of the core's colour notices. The
// library's main-form factory (mainform_factory.cpp) and lexview call it, so both offer the
// same commands.
#pragma once

namespace lex {

// Makes the main window's search command (the action FindDoc) run the advanced search form
// over the window's viewer and, on "Поиск", execute its query with the window's interactive
// ending; installs the colour warning window. Call before a main window is made: the window
// offers the search command only when it is installed. Calling it again changes nothing.
void InstallModuleWindows();

}  // namespace lex
