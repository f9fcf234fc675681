// The application's name, set once before the main window is created.
#pragma once

// Names the application "ZidazIvav" without a display name of its own, so that the platform shows
// each window's caption exactly as the window sets it (a display name would be appended to it).
void SetApplicationTitle();
