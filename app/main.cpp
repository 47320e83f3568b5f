#include "app/app_main.h"
#include "platform/linux/host.h"

int main(int argc, char** argv) {
  app_register_entry();
  return platform_host_main(argc, argv);
}
