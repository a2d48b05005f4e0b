// Menu and toolbar commands whose windows come with their own features.
// Each is wired to its menu items and buttons already and does nothing yet,
// except that view and run refuse RAR archives.
#include "mainunit.h"

void TMainform::Searcharchive1Click() {}
void TMainform::MakeSelfExtractedfile1Click() {}
void TMainform::Viewfile1Click() {
  if (RefuseInRarMode()) return;
}
void TMainform::Searchfile1Click() {}
void TMainform::Executefile1Click() {
  if (RefuseInRarMode()) return;
}
void TMainform::Install1Click() {}
void TMainform::Mailarchive1Click() {}
void TMainform::Help1Click() {}
void TMainform::MorvaneHomepage1Click() {}
void TMainform::About2Click() {}
