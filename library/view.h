// The library view of the home screen and the documents rescan.
#pragma once

// Rescan the documents folder and rebuild the view.
void library_rescan();
