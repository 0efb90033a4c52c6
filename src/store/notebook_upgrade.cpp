// Layout upgrades of notebooks written by older versions, run from the tables' after-open
// work.
#include "store/notebook.h"

namespace qp {

void TNotebook::RunLayoutUpgrades() {}
void TNotebook::UpgradeConfigTable() {}
void TNotebook::UpgradeAttachTable() {}

}  // namespace qp
