#include "module/windows.h"

#include "mainwindow/widgets/mainwindow.h"
#include "search/core/query.h"
#include "search/widgets/advsearch.h"
#include "settings/widgets/colourwarning.h"
#include "ui/widgets/messagebox.h"

namespace lex {

void InstallModuleWindows() {
  InstallColourWarningWindow();
  TfmMain::SetSearchRunner([](TfmMain& main) {
    TfmAdvSearch form(&main);
    // The installed updates are listed once per window, kept in its data module.
    form.SetUpdateList(main.Data().UPL);
    form.InitSearchForm(main.Viewer());
    if (ui::runModal(form) != QDialog::Accepted) return false;
    QueryRecord query;
    form.ReadQuery(query);
    main.ExecuteQuery(query, true);
    return true;
  });
}

}  // namespace lex
