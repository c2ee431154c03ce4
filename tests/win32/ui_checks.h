// Windows only: what the plug-in file asks of the user interface (see ui_checks_win.cpp).
#pragma once

// Returns the number of failed checks; each failure is described on stderr.
int RunUiChecks();
