# The search form with its criterion groups, its word suggestion popup and the main window's
# search command that runs them.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(lex_search_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/advsearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formgroups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formlists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/searchcommand.cpp
)
set_target_properties(lex_search_widgets PROPERTIES AUTOMOC ON)
target_include_directories(lex_search_widgets PUBLIC ${PROJECT_SOURCE_DIR})
# The search command belongs to the main window, which runs the query (lex_search).
target_link_libraries(lex_search_widgets PUBLIC lex_mainwindow lex_search lex_viewer_widgets lex_ui lex_settings
                      lex_platform lex_database Qt6::Widgets)

# The tool-bar pictures (Tango, public domain; icons/COPYING.Tango), compiled in and pulled into
# the program by Q_INIT_RESOURCE in the form's constructor.
qt_add_resources(LEX_SEARCH_ICON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/icons/search_icons.qrc)
target_sources(lex_search_widgets PRIVATE ${LEX_SEARCH_ICON_SOURCES})
