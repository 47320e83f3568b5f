#include "settings/device_script.h"

#include "platform/device.h"
#include "platform/paths.h"

int device_script_lines(const char* command, const char* output_path, char (*rows)[kReadLineSize], int max_rows) {
  fs_remove(output_path);
  run_command(command);
  return read_lines(output_path, rows, max_rows, 0);
}
