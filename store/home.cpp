#include "store/home.h"

#include "app/app_state.h"

// Placeholder until the store lands: back to the library.
void store_home_screen() { app_state().screen = kScreenHome; }
