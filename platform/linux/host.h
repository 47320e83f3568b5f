// The Linux desktop host: data folder, seed files, log, the SDL window on
// the main thread and the application thread running app_run_main.
#pragma once

// Process entry: headless modes run app_run_main directly; otherwise the
// window host starts. Returns the process exit code.
int platform_host_main(int argc, char** argv);
