#include "platform/linux/host.h"

int main(int argc, char** argv) { return platform_host_main(argc, argv); }
