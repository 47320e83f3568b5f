#include "library/paper.h"

#include "app/app_state.h"

// Placeholder until the Morning Paper shelf lands: back to the library.
void paper_screen() { app_state().screen = kScreenHome; }
