// Menu and toolbar commands whose windows come with their own features.
// Each is wired to its menu items and buttons already and does nothing yet.
#include "mainunit.h"

