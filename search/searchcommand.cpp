#include "search/searchcommand.h"

#include "mainwindow/mainwindow.h"
#include "search/advsearch.h"
#include "search/query.h"
#include "ui/widgets/messagebox.h"

namespace lex {

void InstallSearchForm() {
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
