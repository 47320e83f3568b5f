// The application's entry: command-line modes, start-up order and the main loop.
#pragma once

int app_run_main(int argc, char** argv);
